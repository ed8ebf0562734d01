// An archive extracted with libarchive (extraction.h): one serial reading of it in entry order,
// whose regular files this thread writes or hands to a writer pool; a ZIP goes to the workers
// (zip_workers.h) first. Whatever went wrong, the policy of disk/outcomes.h decides what stays.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>

#include "platform/posix/adapters/adapter_archivers.h"
#include "platform/posix/adapters/disk/destination_tree.h"
#include "platform/posix/adapters/disk/outcomes.h"
#include "platform/posix/adapters/disk/record.h"
#include "platform/posix/adapters/extraction.h"
#include "platform/posix/adapters/progress.h"
#include "platform/posix/adapters/rules/entry_rules.h"
#include "platform/posix/adapters/rules/name_decoder.h"
#include "platform/posix/adapters/rules/passwords.h"
#include "platform/posix/adapters/sources/gzip_source.h"
#include "platform/posix/adapters/sources/stream_source.h"
#include "platform/posix/adapters/sources/volumes.h"
#include "platform/posix/adapters/sources/libarchive_reader.h"
#include "platform/posix/adapters/test_seam.h"
#include "platform/posix/adapters/threads/writer_pool.h"
#include "platform/posix/adapters/zip_workers.h"
#include "platform/posix/fd.h"

namespace navul::adapters {

using namespace detail;

namespace {

// One extraction of an archive into its tree, over all its readings.
struct Reading {
  int input;
  const std::string& archivePath;
  Reader reader;
  DestinationTree& tree;
  Throttle& throttle;
  Tally& tally;
  Record& record;
  StreamSource* gz = nullptr;  // our reader of compressed input
  WriterPool* pool = nullptr;
};

enum class PassEnd { Done, NamesNotUtf8 };

// One reading of the archive from its start; the first skip entries were handled by an earlier
// pass, headers tells how many this one read.
PassEnd ReadPass(Reading& reading, NameDecoder& names, bool lzhBytes, std::uint32_t skip, std::uint32_t& headers) {
  Tally& tally = reading.tally;
  StreamSource* gz = reading.gz;
  headers = 0;
  ReaderPasswords passwords(reading.record.passwords, true);
  ArchivePtr a(archive_read_new());
  if (!a || (gz == nullptr && lseek(reading.input, 0, SEEK_SET) != 0)) {
    tally.fatal = adapter_code::kInternal;
    return PassEnd::Done;
  }
  EnableReader(a.get(), reading.reader, gz != nullptr);
  passwords.Attach(a.get());
  if (lzhBytes) {
    archive_read_set_options(a.get(), kLzhNamesAsBytes);
    names.ReadLzhNamesAsBytes();
  }
  const int opened = gz != nullptr ? archive_read_open(a.get(), gz, nullptr, ReadGzip, nullptr)
                                   : OpenInput(a.get(), reading.input, kReadBlock);
  if (opened != ARCHIVE_OK) {
    // A gzip stream read to its sound end before libarchive gave up held no archive.
    const bool broken =
        gz != nullptr && gz->state() != StreamSource::State::Reading && gz->state() != StreamSource::State::End;
    tally.fatal = broken                                               ? adapter_code::kBroken
                  : Mentions(ErrorOf(a.get()), "Unrecognized archive") ? adapter_code::kNotAnArchive
                                                                       : adapter_code::kCannotOpen;
    tally.Problem("cannot read the archive: " + ErrorOf(a.get()));
    return PassEnd::Done;
  }
  EntryRules rules(a.get(), reading.tree, tally, reading.record, reading.pool);
  ArchiveData data(a.get(), gz, &reading.throttle);
  int retries = 0;
  for (;;) {
    if (reading.pool != nullptr && reading.pool->failed()) break;
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r == ARCHIVE_RETRY && ++retries < 16) continue;
    // libarchive's LZH reader gives up on a name that is not UTF-8 in the locale; the archive is
    // then read again with its names as bytes.
    const bool lzhRetry = !lzhBytes && (archive_format(a.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_LHA;
    if (r < ARCHIVE_WARN) {
      if (lzhRetry) return PassEnd::NamesNotUtf8;
      const bool known = headers > 0 || archive_format(a.get()) != 0;
      tally.fatal = known ? CodeForReadError(a.get(), adapter_code::kHeaderBroken) : adapter_code::kNotAnArchive;
      tally.Problem((known ? "broken archive: " : "not an archive: ") + ErrorOf(a.get()));
      break;
    }
    retries = 0;
    const bool raw = archive_format(a.get()) == ARCHIVE_FORMAT_RAW;
    const char* pathname = raw ? "" : archive_entry_pathname(entry);
    if (pathname == nullptr && lzhRetry) return PassEnd::NamesNotUtf8;
    if (headers++ < skip) continue;
    std::string name;
    if (raw) {
      name = PlainFileName(reading.archivePath);
      archive_entry_set_filetype(entry, AE_IFREG);
    } else if (pathname != nullptr) {
      name = names.Decode(a.get(), pathname);
      // Link targets in the names' encoding: the rules then find them as UTF-8.
      if (const char* target = archive_entry_symlink(entry)) {
        archive_entry_copy_symlink(entry, names.Decode(a.get(), target).c_str());
      }
      if (const char* target = archive_entry_hardlink(entry)) {
        archive_entry_copy_hardlink(entry, names.Decode(a.get(), target).c_str());
      }
    } else {
      ++tally.refused;
      tally.Problem("unreadable name");
      continue;
    }
    const EntryRules::Step step = rules.Entry(entry, name);
    if (step == EntryRules::Step::Stop) break;
    if (step == EntryRules::Step::File) {
      const FileJob job = FileJob::Of(entry);
      const EntryRules::Written written =
          reading.pool != nullptr ? rules.PoolEntered(name, job, data) : rules.WriteEntered(name, job, data);
      if (written == EntryRules::Written::Stop) break;
    }
    reading.throttle.Report(Position(a.get(), gz));
  }
  return PassEnd::Done;
}

std::atomic<std::uint64_t> poolRuns{0}, oneThreadRedos{0};

std::unique_ptr<WriterPool> NewPool(unsigned workers) {
  if (workers == 0) return nullptr;
  poolRuns.fetch_add(1);
  if (workers == kAutoWorkers) workers = AutoWorkers(Writers::Pool);
  return std::make_unique<WriterPool>(workers);
}

// Waits for the pool's writes, noting what it made; true when one failed.
bool PoolFailed(std::unique_ptr<WriterPool>& pool, Record& record) {
  if (!pool) return false;
  KeepPoolMade(record, *pool, true);
  return pool->failed();
}

// A compressed stream is checked only as a whole, at its end: until then nothing written is known to
// be what the archive holds. What its end says of what was made.
void EndStream(StreamSource& gz, DestinationTree& tree, Record& record, Tally& tally) {
  if (record.CancelRequested() || gz.state() == StreamSource::State::Stopped) {
    record.cancelled = true;
    return;
  }
  if (RefusedWrite(tally)) {
    // A full or read-only disk: reading on to check the rest would only take time, and what was
    // written stays unchecked.
    TakeBack(tree, record, tally);
    tally.firstProblem += ": nothing of it kept";
    return;
  }
  gz.Drain();
  switch (gz.state()) {
    case StreamSource::State::End:
      return;
    case StreamSource::State::Truncated:
      // Cut short, the stream's check sum is never reached: nothing of it can be trusted, as with
      // one that fails.
      TakeBack(tree, record, tally);
      if (tally.fatal == 0 || tally.fatal == adapter_code::kCannotWrite) tally.fatal = adapter_code::kBroken;
      break;
    default:
      TakeBack(tree, record, tally);
      tally.fatal = gz.state() == StreamSource::State::ReadError           ? adapter_code::kCannotRead
                    : gz.message().find("data check") != std::string::npos ? adapter_code::kFileCrc
                                                                           : adapter_code::kBroken;
      break;
  }
  tally.firstProblem = gz.message() + ": nothing of it kept";
}

// One extraction of the archive into tree; false, with what it made taken back, when it must be
// made again on this thread alone, which tells the failure as a serial reading does: a writer of
// the pool failed, or a write the disk refused stopped the ZIP workers.
bool Attempt(int input, const std::string& archivePath, const std::string& folder, Reader reader,
             const CancelFlag* cancel, unsigned workers, DestinationTree& tree, Throttle& throttle, std::uint64_t total,
             Tally& tally, ArchivePasswords* passwords) {
  Record record;
  record.cancel = cancel;
  record.passwords = passwords;
  record.folderLength = folder.size();
  tree.RecordMadeFolders(&record.folders);
  Reading reading{input, archivePath, reader, tree, throttle, tally, record};
  std::uint32_t headers = 0;
  // The content decides, not the suffix: compressed input goes through our own reader of it.
  if (const std::unique_ptr<StreamSource> source = OpenStreamSource(input, DecodingThreads(workers))) {
    StreamSource& gz = *source;
    gz.StopWhen(cancel);
    // With threads to spare, decompressing is one and parsing another.
    if (workers > 0) gz.InflateAhead();
    NameDecoder names(input, archivePath, reader, &gz);
    std::unique_ptr<WriterPool> pool = NewPool(workers);
    reading.gz = &gz;
    reading.pool = pool.get();
    ReadPass(reading, names, false, 0, headers);
    if (PoolFailed(pool, record) && !record.CancelRequested()) {
      TakeBack(tree, record, tally);
      return false;
    }
    EndStream(gz, tree, record, tally);
  } else if (const ZipWorkersEnd zip = workers == 0 ? ZipWorkersEnd::NotForWorkers
                                                    : ExtractZipInParallel(input, archivePath, reader, workers, tree,
                                                                           tally, throttle, record, total);
             zip == ZipWorkersEnd::RedoOnOneThread) {
    return false;
  } else if (zip == ZipWorkersEnd::NotForWorkers) {
    NameDecoder names(input, archivePath, reader, nullptr);
    std::unique_ptr<WriterPool> pool = NewPool(workers);
    reading.pool = pool.get();
    if (ReadPass(reading, names, false, 0, headers) == PassEnd::NamesNotUtf8) {
      ReadPass(reading, names, true, headers, headers);
    }
    if (PoolFailed(pool, record) && !record.CancelRequested()) {
      TakeBack(tree, record, tally);
      return false;
    }
  }
  if (record.cancelled) {
    EndCancelled(tree, record, tally);
  } else if (passwords != nullptr && passwords->gaveUp()) {
    // No password: nothing of the archive stays, as when it could not be read at all.
    TakeBack(tree, record, tally);
    tally.fatal = adapter_code::kEncrypted;
    tally.firstProblem = "no password: nothing of it kept";
  } else if (tally.encrypted > 0 && (reader == Reader::SevenZip || reader == Reader::Rar)) {
    // No password opens them here: what the rest of the archive gave is no use without its files.
    const std::uint32_t encrypted = tally.encrypted;
    const std::string problem = tally.firstProblem;
    TakeBack(tree, record, tally);
    tally.encrypted = encrypted;
    tally.firstProblem = problem;
  } else if (tally.encrypted > 0) {
    RemoveEncryptedSkeleton(tree, record.folders, tally.encryptedIn);
  }
  SetFolderTimes(tree, record);
  return true;
}

}  // namespace

std::uint64_t detail::PoolRuns() { return poolRuns.load(); }
std::uint64_t detail::OneThreadRedos() { return oneThreadRedos.load(); }

Tally ExtractWithLibarchive(const std::string& archivePath, const std::string& folder, Reader reader,
                            const ProgressSink& progress, const CancelFlag* cancel, unsigned workers,
                            ArchivePasswords* passwords) {
  Tally tally;
  ThreadUtf8Locale utf8;

  // Non-blocking, so a FIFO put where the archive was cannot hold the run; a regular file ignores it.
  Fd input(open(archivePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (input.get() < 0 || fstat(input.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    tally.fatal = adapter_code::kCannotOpen;
    tally.Problem("cannot open the archive: " + (input.get() < 0 ? ErrnoText(errno) : std::string("not a file")));
    return tally;
  }
  if (workers == kAutoWorkers &&
      (static_cast<std::uint64_t>(st.st_size) < kThreadsFromBytes || AutoWorkers(Writers::ZipWorkers) == 0)) {
    workers = 0;
  }
  RarVolumes volumes;
  if (reader == Reader::Rar && !MayReadRar(volumes.Prepare(input.get(), archivePath, folder), tally)) return tally;
  if (passwords != nullptr) passwords->ReadFrom(input.get());
  DestinationTree tree;
  if (!tree.Open(folder)) {
    const int error = errno;
    tally.fatal =
        CodeForErrno(error) == adapter_code::kCannotWrite ? adapter_code::kCannotMakeFolder : CodeForErrno(error);
    tally.Problem("cannot open the folder: " + ErrnoText(error));
    return tally;
  }
  tally.destinationOpened = true;
  const auto total = static_cast<std::uint64_t>(st.st_size);
  Throttle throttle(progress, total);
  throttle.Report(0, true);
  if (!Attempt(input.get(), archivePath, folder, reader, cancel, workers, tree, throttle, total, tally, passwords)) {
    // Made again on this thread alone. What the first attempt made is gone; its folders are opened anew.
    oneThreadRedos.fetch_add(1);
    tally = Tally{};
    tally.destinationOpened = true;
    DestinationTree again;
    if (lseek(input.get(), 0, SEEK_SET) != 0 || !again.Open(folder)) {
      tally.fatal = adapter_code::kCannotWrite;
      tally.Problem("cannot open the folder again: " + ErrnoText(errno));
    } else {
      Attempt(input.get(), archivePath, folder, reader, cancel, 0, again, throttle, total, tally, passwords);
    }
  }
  throttle.Report(total, true);
  return tally;
}

}  // namespace navul::adapters
