#pragma once
// One extraction: what it was asked to do and what became of it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "core/archive_kinds.h"

namespace navul::adapters {

using ProgressSink = std::function<void(std::uint64_t done, std::uint64_t total)>;
// Set from another thread to stop an extraction at its next block; what the unfinished archive
// wrote is then taken back and the result is adapter_code::kCancelled.
using CancelFlag = std::atomic<bool>;

// The readers an archive's command selects: its row's Linux backend. Every one reads whatever the
// content is among tar, tar.gz, ZIP, LZH and CAB; TarGzOrGz also takes gzip input that holds no tar
// as one plain file, and Rar adds RAR.
using Reader = LinuxBackend;

struct Tally {
  std::uint32_t written = 0;       // files, folders and links made
  std::uint32_t keptBack = 0;      // not written: the name existed
  std::uint32_t refused = 0;       // unsafe or unsupported entries
  std::uint32_t encrypted = 0;     // not extracted: they need a password
  std::uint32_t failed = 0;        // could not be written for another reason
  std::uint32_t fatal = 0;         // the code of a failure of the archive (stopping or not), 0 when none
  std::uint32_t entryFailure = 0;  // the code of the first entry that failed on its own, 0 when unknown
  std::string firstProblem;        // what went wrong first, for the result's reason
  // Whether that was an entry's data that could not be read: its code then holds against a later stop.
  bool firstIsBrokenData = false;
  // The folders (parts joined by '/') that held encrypted entries.
  std::set<std::string> encryptedIn;
  // Whether the destination was opened (made where missing): not for an archive that could not be
  // opened, nor for a RAR volume its headers tell not to read.
  bool destinationOpened = false;

  void Problem(const std::string& what, bool brokenData = false) {
    if (!firstProblem.empty()) return;
    firstProblem = what;
    firstIsBrokenData = brokenData;
  }
  void EntryFailed(std::uint32_t code) {
    ++failed;
    if (entryFailure == 0) entryFailure = code;
  }
  // The failure beyond the counted refused and kept-back entries, 0 when none: a failure of the
  // archive first, then failed entries, then encrypted ones.
  std::uint32_t Failure() const;
  // The result code: the failure, else refused entries, else kept-back entries.
  std::uint32_t Code() const;
};

// Extracts archive into folder (ending in '/') with libarchive. With workers above 0 the files of a
// ZIP archive are written by that many threads, each reading the archive on its own, and those of
// every other kind by a pool of that many writers beside the reading thread; the files and the
// result are the same as with 0, which does everything on the calling thread alone.
// passwords: for encrypted ZIP entries, which are otherwise left unread.
class ArchivePasswords;
Tally ExtractWithLibarchive(const std::string& archive, const std::string& folder, Reader reader,
                            const ProgressSink& progress, const CancelFlag* cancel = nullptr, unsigned workers = 0,
                            ArchivePasswords* passwords = nullptr);

// As a worker count: the program decides (AutoWorkers).
inline constexpr unsigned kAutoWorkers = ~0u;
// The threads that write files when the program decides, in one place: none on one processor, where
// a thread beside the reading one only takes turns with it; else one per processor this process may
// use (UsableCpus), at most 8 for a ZIP's workers and for the writer pool beside a serial reading (on
// 15 cores past 6 to 8 the kernel's file creation gains nothing; a zstd reading keeps 8 writers busy,
// a gzip one 4). A ZIP's workers also follow its shape: one for every 32 files or for every
// 4 MiB of the archive, whichever gives more, never more than its files (four files of 64 MB inflate
// side by side), and none rather than one, which is slower than none (a million tiny entries:
// 22.1 s against 20.1 s).
// An archive under kThreadsFromBytes is read on the calling thread alone, whatever it holds: the
// threads would cost more than its whole extraction (in a fresh reading helper, 1 to 2 ms).
enum class Writers { ZipWorkers, Pool };
inline constexpr std::uint64_t kThreadsFromBytes = 64 << 10;
inline constexpr std::uint64_t kUnknownFiles = ~std::uint64_t{0};
inline constexpr std::uint64_t kFilesPerWorker = 32;
inline constexpr std::uint64_t kBytesPerWorker = 4 << 20;
// archiveBytes 0: by the files alone.
unsigned AutoWorkers(Writers writers, std::uint64_t files = kUnknownFiles, std::uint64_t archiveBytes = 0);

// The full path of the first of arj, 7z on the absolute folders of PATH, or empty.
std::string FindArjTool();

// Extracts an ARJ archive by running tool into a scratch folder inside folder, then moves each
// file into place by the same rules as libarchive's entries.
Tally ExtractWithTool(const std::string& tool, const std::string& archive, const std::string& folder,
                      const ProgressSink& progress, const CancelFlag* cancel = nullptr);

}  // namespace navul::adapters
