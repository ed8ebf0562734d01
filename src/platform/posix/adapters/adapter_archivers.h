#pragma once
// The archiver libraries on Linux: adapters registered under the Windows library names, each taking
// the very command text the command table builds and extracting with libarchive in the reading
// helper, a confined process of its own for each archive (helper/helper_runner.h).
//
// Libraries and their entries (command entry, version query), as core/archive_kinds.h lists them:
//   unlha32  Unlha / UnlhaGetVersion   "x "        LZH
//   unzip32  UnZip / UnZipGetVersion   "-xs "      ZIP
//   unarj32j Unarj / UnarjGetVersion   "x "        ARJ, by an installed arj or 7z (looked up on PATH
//                                                  at every call and probe; relative PATH entries are
//                                                  skipped); missing when neither is there
//   tar32    Tar   / TarGetVersion     "-zxvf "    tar.gz; "-Gzxvf " also a plain .gz (one file)
//   cab32    Cab   / CabGetVersion     "-x "       CAB
//   unrar32  Unrar / UnrarGetVersion   no prefix   RAR
//   ish32, ftp32: no backend here, missing like an absent library.
// Every library but unarj32j is missing, too, where the reading helper is not installed.
//
// A command is exactly: prefix '"' archive '"' ' ' '"' folder '"', the folder ending in '/', the
// bytes UTF-8, no double quote inside either path. The folder is made when it does not exist.
// Extraction never writes outside the folder, never follows a symbolic link, never overwrites an
// existing file (the entry is kept back and counted) and drops setuid, setgid and sticky bits.
// Links are made only when their target stays inside; devices and FIFOs are refused; encrypted
// entries are not extracted, and a folder made only to hold them is removed again, unless a password
// prompt is set: an encrypted ZIP then asks for its password (SetPasswordPrompt). A file whose
// data turns out broken is removed again; a tar.gz or .gz whose gzip check sums fail, or that is cut
// short before them, is taken back whole (its data is checked only as one stream, so no file of it
// can be trusted).
// Every library reads tar, tar.gz, ZIP, LZH and CAB, whatever the suffix was; "-Gzxvf " also a
// plain .gz, unrar32 also RAR.
// Names: libarchive hands over names flagged as UTF-8 (and ZIP Unicode path fields) as UTF-8;
// other names are UTF-8 when valid, else in the one encoding decided for the archive from all such
// names (entry_names.h), else CP932; all come out in NFC.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/archivers.h"
#include "platform/posix/adapters/rules/passwords.h"
#include "platform/posix/helper/helper_runner.h"

namespace navul {

// Result codes of the adapters' command entries, in the archiver libraries' shared convention: 0 is
// success, 0x8000 and above an error. Where several apply, a failure outranks refused entries, and
// refused entries outrank kept-back ones; the counts come with the result.
namespace adapter_code {
inline constexpr std::uint32_t kSuccess = 0;                 // an empty but valid archive too
inline constexpr std::uint32_t kDiskFull = 0x8005;           // no space left, or over the quota
inline constexpr std::uint32_t kUnsupportedMethod = 0x8009;  // data stored in a way the reader lacks
inline constexpr std::uint32_t kEncrypted = 0x800A;          // entries need a password
inline constexpr std::uint32_t kFileCrc = 0x800C;            // a file's check sum does not match
inline constexpr std::uint32_t kKeptBack = 0x8010;           // some entries not written: the file existed
inline constexpr std::uint32_t kCannotMakeFolder = 0x8012;   // the destination folder cannot be made
inline constexpr std::uint32_t kCannotWrite = 0x8013;        // a file could not be made or written
inline constexpr std::uint32_t kHeaderCrc = 0x8016;          // a header's check sum does not match
inline constexpr std::uint32_t kHeaderBroken = 0x8017;       // a header cannot be read
inline constexpr std::uint32_t kCannotOpen = 0x8018;         // the archive is missing or unreadable
inline constexpr std::uint32_t kNotAnArchive = 0x8019;       // no reader of this kind recognises it
inline constexpr std::uint32_t kCannotRead = 0x801A;         // reading the archive failed midway
inline constexpr std::uint32_t kBadCommand = 0x801C;         // the command text is not the expected form
inline constexpr std::uint32_t kInternal = 0x801E;           // anything unexpected, caught (in practice
                                                             // memory running out)
inline constexpr std::uint32_t kCancelled = 0x8020;          // stopped on request; what it wrote was taken back
inline constexpr std::uint32_t kPathTooLong = 0x8026;        // a name longer than the file system takes
inline constexpr std::uint32_t kBroken = 0x8048;             // corrupt or truncated data
inline constexpr std::uint32_t kNotFirstVolume = 0x80FE;     // a later volume of an archive in volumes, alone
// The external extractor could not run or failed; it says no more, and damaged data is by far
// its most common cause.
inline constexpr std::uint32_t kToolFailed = kBroken;
// Entries of a kind the adapters do not extract: a name or link leading outside, a device or FIFO,
// an unreadable name. The result also carries their count, which the program shows as its own line.
inline constexpr std::uint32_t kRefused = kUnsupportedMethod;
// An archive of no entry is a success.
inline constexpr std::uint32_t kNothingExtracted = kSuccess;
// Within the adapters only, never a result: the installed tool could not run confined, so it was
// not run, and the call reports its library missing, as where no tool is installed.
inline constexpr std::uint32_t kCannotConfine = 0x80FF;
}  // namespace adapter_code

// Where TZ is unset, glibc checks the zone file again on every local-time conversion, under its
// one time-zone lock, and libarchive converts the time of every ZIP header: pointing TZ at that
// same file makes it read once. Call first in main, before any thread starts (it sets the
// environment).
void ReadTimeZoneOnce();

class AdapterArchivers : public Archivers {
 public:
  // Bytes (or entries, when sizes are unknown) done of the total, 0 when unknown. Called from the
  // thread that runs Call, often enough for a progress bar.
  using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

  AdapterArchivers();
  ~AdapterArchivers() override;

  // Stands in for the kind's library, by its name and entry as a DLL would. One call at a time: a
  // second thread waits until the first call has returned. The window owns the password prompt.
  ArchiverResult Call(const ArchiveKind& kind, const std::string& command, WindowHandle window) override;
  bool CallVersionQuery(const ArchiveKind& kind) override;

  // Takes effect from the next Call on; safe from any thread.
  void SetProgress(Progress progress);
  // The threads that write an archive's files (a ZIP's workers, the writer pool of the other
  // kinds), from the next Call on; 0 does everything on the calling thread alone. By default the
  // program decides (adapters::AutoWorkers).
  void SetWorkers(unsigned workers) { workers_.store(workers); }
  // How an encrypted ZIP asks for its password, called on the thread that runs Call, with Call's
  // window as the owner; up to three times an archive, after which (or after キャンセル) the
  // archive fails as encrypted with nothing of it left. The last right password is tried first on
  // the next encrypted archive, until ForgetPasswords. Takes effect from the next Call on.
  void SetPasswordPrompt(PasswordPrompt prompt);
  // The end of a run: the password kept from it is wiped.
  void ForgetPasswords();
  void RunEnded() override { ForgetPasswords(); }

  // For the end of the program, from any thread: the call in progress stops at its next block, what
  // its archive wrote is taken back and its code is adapter_code::kCancelled; so does every later call.
  void Cancel() { cancel_.store(true); }

  // Starts the reading helper before the first archive, so that the run does not wait for it to
  // load: the program calls it when its window shows archives. Nothing while a call runs.
  void PrepareReading();
  // Waits until the helper PrepareReading started takes archives; false when there is none.
  bool AwaitReading();

  // For the tests: another reading helper (one with planted faults), a shorter stall.
  void SetReadingHelper(helper::HelperSettings settings);
  // What the last archive's reading helper ran under; nothing when it told nothing.
  std::optional<helper::Confinement> LastConfinement();

 private:
  // The reading helper's server for program, started by PrepareReading or the first archive (mutex_ held).
  helper::ReadingServer& Server(const std::string& program);

  std::atomic<bool> cancel_{false};
  std::atomic<unsigned> workers_;
  std::mutex mutex_;  // one Call at a time; guards server_
  std::unique_ptr<helper::ReadingServer> server_;
  std::mutex progressMutex_;  // guards progress_ and prompt_
  Progress progress_;
  PasswordPrompt prompt_;
  std::optional<Secret> lastRight_;  // guarded by mutex_
  std::mutex helperMutex_;           // guards helper_ and confined_
  helper::HelperSettings helper_;
  std::optional<helper::Confinement> confined_;
};

}  // namespace navul
