#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/posix/adapters/adapter_archivers.h"
#include "platform/posix/adapters/disk/destination_tree.h"
#include "platform/posix/adapters/rules/entry_names.h"
#include "platform/posix/adapters/extraction.h"
#include "platform/posix/adapters/sources/gzip_source.h"
#include "platform/posix/adapters/sources/stream_source.h"
#include "platform/posix/adapters/sources/volumes.h"
#include "platform/posix/adapters/libarchive_extractor.h"
#include "platform/posix/adapters/test_seam.h"

namespace navul::adapters {

using namespace detail;

namespace {

// The name of the one file in a plain .gz, .xz, .bz2 or .zst.
std::string RawName(const std::string& archive) { return PlainFileName(archive); }

}  // namespace

namespace detail {

// The formats libarchive may choose among: every one the program extracts, whatever the suffix
// said, so that an archive saved under another kind's suffix is still read; RAR only when its own
// library is called.
void EnableReader(archive* a, Reader reader, bool gzipInput) {
  archive_read_support_format_tar(a);
  if (gzipInput) {
    // The gzip layer is a GzipSource. "raw" takes any bytes at all as one file, so it is there only
    // for the command that also extracts a plain .gz.
    if (reader == Reader::TarGzOrGz) archive_read_support_format_raw(a);
    return;
  }
  archive_read_support_format_zip(a);
  archive_read_support_format_lha(a);
  archive_read_support_format_cab(a);
  if (reader == Reader::Rar) {
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
  }
  if (reader == Reader::SevenZip) archive_read_support_format_7zip(a);
}

// Gives the folders of folder entries the times the archive gives them, innermost first, now that
// nothing more is written into them; only folders this extraction made.
void SetFolderTimes(DestinationTree& tree, const Record& record) {
  if (record.folderTimes.empty()) return;
  std::vector<std::string> parts;
  for (auto it = record.folders.rbegin(); it != record.folders.rend(); ++it) {
    const auto time = record.folderTimes.find(*it);
    if (time == record.folderTimes.end() || !SplitSafeName(*it, parts) || parts.empty()) continue;
    const int fd = tree.ExistingFolder(parts, parts.size());
    if (fd < 0) continue;
    const timespec times[2] = {{0, UTIME_OMIT}, time->second};
    futimens(fd, times);
  }
}

la_ssize_t ReadGzip(archive* a, void* source, const void** block) {
  auto* gz = static_cast<StreamSource*>(source);
  const long n = gz->Read(block);
  if (n < 0) archive_set_error(a, EIO, "%s", gz->message().c_str());
  return n;
}

}  // namespace detail

std::uint32_t Tally::Failure() const {
  if (fatal != 0) return fatal;
  if (failed > 0) return entryFailure != 0 ? entryFailure : adapter_code::kCannotWrite;
  if (encrypted > 0) return adapter_code::kEncrypted;
  return adapter_code::kSuccess;
}

std::uint32_t Tally::Code() const {
  if (const std::uint32_t failure = Failure(); failure != adapter_code::kSuccess) return failure;
  if (refused > 0) return adapter_code::kRefused;
  if (keptBack > 0) return adapter_code::kKeptBack;
  return adapter_code::kSuccess;
}

namespace {

// libarchive's LZH reader turns each name into Unicode through the locale. Read as ISO-8859-1, every
// byte becomes the character of the same number, and the name's own bytes come back unchanged.
constexpr const char* kLzhNamesAsBytes = "lha:hdrcharset=ISO-8859-1";

// How much of an archive is read ahead for its names: a sample this big decides as well as all of
// them. A gzip stream or a CAB has to be decompressed again to reach its later names, so only
// its start is.
constexpr std::size_t kSampleNames = 4096;
constexpr std::size_t kSampleBytes = 256 * 1024;
constexpr std::uint64_t kSampleCompressedInput = 8 * 1024 * 1024;

bool NeedsEncoding(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return !IsValidUtf8(bytes);
  }
  return false;
}

// A name read through kLzhNamesAsBytes back as its bytes; false when it has characters beyond
// U+00FF, which only a Unicode name field gives (that name is UTF-8 already).
bool Latin1Bytes(std::string_view utf8, std::string& bytes) {
  bytes.clear();
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      return false;
    }
  }
  return true;
}

NameOrigin OriginOf(archive* a) {
  const int format = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
  if (format == ARCHIVE_FORMAT_TAR) return NameOrigin::Unix;
  return format == ARCHIVE_FORMAT_ZIP ? NameOrigin::Zip : NameOrigin::Windows;
}

// The archive once more on a descriptor of its own, so that reading ahead leaves the extraction's
// place alone; -1 when the name no longer leads to the same file.
int Reopen(int input, const std::string& archivePath) {
  const int fd = open(archivePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat was {
  }, is{};
  if (fd >= 0 && fstat(input, &was) == 0 && fstat(fd, &is) == 0 && was.st_dev == is.st_dev && was.st_ino == is.st_ino) {
    return fd;
  }
  if (fd >= 0) close(fd);
  return -1;
}

// The names of an archive that are not UTF-8 (link targets too), from a reading of its headers alone.
std::vector<std::string> NamesNeedingEncoding(int input, const std::string& archivePath, Reader reader, bool gzip,
                                              bool lzhBytes) {
  std::vector<std::string> names;
  Fd fd(Reopen(input, archivePath));
  if (fd.get() < 0) return names;
  std::unique_ptr<StreamSource> gz;
  if (gzip && !(gz = OpenStreamSource(fd.get(), 1))) return names;
  std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
  if (!a) return names;
  EnableReader(a.get(), reader, gzip);
  if (lzhBytes) archive_read_set_options(a.get(), kLzhNamesAsBytes);
  const int opened = gz ? archive_read_open(a.get(), gz.get(), nullptr, ReadGzip, nullptr)
                        : archive_read_open_fd(a.get(), fd.get(), kReadBlock);
  if (opened != ARCHIVE_OK) return names;
  std::size_t bytes = 0;
  int retries = 0;
  auto take = [&](const char* name) {
    if (name == nullptr) return;
    std::string raw = name;
    if (lzhBytes) {
      std::string own;
      if (!Latin1Bytes(raw, own)) return;
      raw = RestoreTrailBackslashes(own, "");
    }
    if (!NeedsEncoding(raw)) return;
    bytes += raw.size();
    names.push_back(std::move(raw));
  };
  while (names.size() < kSampleNames && bytes < kSampleBytes) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_RETRY && ++retries < 16) continue;
    if (r < ARCHIVE_WARN || r == ARCHIVE_EOF) break;
    retries = 0;
    if (archive_format(a.get()) == ARCHIVE_FORMAT_RAW) break;
    take(archive_entry_pathname(entry));
    take(archive_entry_symlink(entry));
    take(archive_entry_hardlink(entry));
    // The other readers skip data by seeking. These go through it block by block, so that the
    // bound holds inside a big file.
    if (!gz && (archive_format(a.get()) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_CAB) continue;
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int data = ARCHIVE_OK;
    while (Position(a.get(), gz.get()) <= kSampleCompressedInput &&
           (data = archive_read_data_block(a.get(), &block, &size, &offset)) == ARCHIVE_OK) {
    }
    if (data != ARCHIVE_OK && data != ARCHIVE_EOF) break;
    if (Position(a.get(), gz.get()) > kSampleCompressedInput) break;
  }
  return names;
}

}  // namespace

std::string detail::NameDecoder::Decode(archive* a, const char* name) {
  std::string raw = name;
  if (lzhBytes_) {
    std::string own;
    if (!Latin1Bytes(raw, own)) return DecodeEntryName(raw);
    raw = std::move(own);
  }
  // A tar that can mark no name as UTF-8 (all but pax): once its other names decided a legacy
  // encoding, a name valid in both is read in that one, so every name is looked at before the first
  // that is not plain ASCII is decoded.
  const int format = archive_format(a);
  const bool unmarked = (format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR &&
                        format != ARCHIVE_FORMAT_TAR_PAX_INTERCHANGE && format != ARCHIVE_FORMAT_TAR_PAX_RESTRICTED;
  const bool needs = NeedsEncoding(raw);
  if (!decided_ && (needs || (unmarked && !IsAscii(raw)))) {
    decided_ = true;
    // Past the part of a gzip stream that is read ahead, nothing more would be learnt from it.
    std::vector<std::string> names;
    if (gz_ == nullptr || gz_->consumed() <= kSampleCompressedInput) {
      names = NamesNeedingEncoding(input_, archivePath_, reader_, gz_ != nullptr, lzhBytes_);
    }
    if (names.empty() && needs) names.push_back(lzhBytes_ ? RestoreTrailBackslashes(raw, "") : raw);
    if (!names.empty()) encoding_ = DecideNameEncoding(names, OriginOf(a));
  }
  if (lzhBytes_) raw = RestoreTrailBackslashes(raw, encoding_);
  return DecodeEntryName(raw, encoding_, unmarked);
}

namespace {

enum class PassEnd { Done, NamesNotUtf8 };

// One reading of the archive from its start; the first skip entries were handled by an earlier pass.
PassEnd ReadPass(int input, StreamSource* gz, const std::string& archivePath, Reader reader, NameDecoder& names,
                 bool lzhBytes, std::uint32_t skip, DestinationTree& tree, Tally& tally, Throttle& throttle,
                 std::uint32_t& headers, Record& record, WriterPool* pool) {
  headers = 0;
  std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
  if (!a || (gz == nullptr && lseek(input, 0, SEEK_SET) != 0)) {
    tally.fatal = adapter_code::kInternal;
    return PassEnd::Done;
  }
  EnableReader(a.get(), reader, gz != nullptr);
  if (lzhBytes) {
    archive_read_set_options(a.get(), kLzhNamesAsBytes);
    names.ReadLzhNamesAsBytes();
  }
  const int opened = gz != nullptr ? archive_read_open(a.get(), gz, nullptr, ReadGzip, nullptr)
                                   : OpenInput(a.get(), input, kReadBlock);
  if (opened != ARCHIVE_OK) {
    // A gzip stream read to its sound end before libarchive gave up held no archive.
    const bool broken =
        gz != nullptr && gz->state() != GzipSource::State::Reading && gz->state() != GzipSource::State::End;
    tally.fatal = broken                                               ? adapter_code::kBroken
                  : Mentions(ErrorOf(a.get()), "Unrecognized archive") ? adapter_code::kNotAnArchive
                                                                       : adapter_code::kCannotOpen;
    tally.Problem("cannot read the archive: " + ErrorOf(a.get()));
    return PassEnd::Done;
  }
  Extractor extractor(a.get(), gz, tree, tally, throttle, record);
  extractor.WriteThrough(pool);
  int retries = 0;
  for (;;) {
    if (pool != nullptr && pool->failed()) break;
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
      name = RawName(archivePath);
      archive_entry_set_filetype(entry, AE_IFREG);
    } else if (pathname != nullptr) {
      name = names.Decode(a.get(), pathname);
      // Link targets in the names' encoding: the extractor then finds them as UTF-8.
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
    if (!extractor.Entry(entry, name)) break;
    throttle.Report(Position(a.get(), gz));
  }
  return PassEnd::Done;
}

// The folders this extraction made on the way to encrypted entries go again, each only if it
// stayed empty: what is left of an archive that needs a password is then nothing.
void RemoveEncryptedSkeleton(DestinationTree& tree, const std::vector<std::string>& made,
                             const std::set<std::string>& encryptedIn) {
  std::vector<std::string> skeleton;
  for (const std::string& folder : made) {
    const std::string below = folder + "/";
    const auto next = encryptedIn.lower_bound(below);
    if (encryptedIn.count(folder) > 0 || (next != encryptedIn.end() && next->rfind(below, 0) == 0)) {
      skeleton.push_back(folder);
    }
  }
  tree.Remove({}, skeleton);
}

std::atomic<std::uint64_t> poolRuns{0}, poolRedos{0};

std::unique_ptr<WriterPool> NewPool(unsigned workers) {
  if (workers == 0) return nullptr;
  poolRuns.fetch_add(1);
  if (workers == kAutoWorkers) workers = AutoWorkers(Writers::Pool);
  return std::make_unique<WriterPool>(workers);
}

// Waits for the pool's writes, noting what it made; true when one failed.
bool Failed(std::unique_ptr<WriterPool>& pool, Record& record) {
  if (!pool) return false;
  KeepMade(record, pool->Finish());
  return pool->failed();
}

// One extraction of the archive into tree; false, with what it made taken back, when a writer of
// the pool failed.
bool Attempt(int input, const std::string& archivePath, const std::string& folder, Reader reader,
             const CancelFlag* cancel, unsigned workers, DestinationTree& tree, Throttle& throttle, std::uint64_t total,
             Tally& tally) {
  Record record;
  record.cancel = cancel;
  record.folderLength = folder.size();
  tree.RecordMadeFolders(&record.folders);
  std::uint32_t headers = 0;
  // What this archive made is taken back when it is stopped, or when its data cannot be trusted; what
  // it seemed to hold then counts for nothing, only the failure is told.
  auto takeBack = [&] {
    tree.Remove(record.entries, record.folders);
    record.folderTimes.clear();
    tally.written = tally.keptBack = tally.refused = tally.encrypted = tally.failed = 0;
  };
  // The content decides, not the suffix: gzip input goes through our own reader of it.
  if (const std::unique_ptr<StreamSource> source = OpenStreamSource(input, DecodingThreads(workers))) {
    // A gzip stream is checked only as a whole, at its end: until then nothing written is known to
    // be what the archive holds, so what was made is noted to be taken back.
    StreamSource& gz = *source;
    gz.StopWhen(cancel);
    // With threads to spare, inflating is one and parsing another.
    if (workers > 0) gz.InflateAhead();
    NameDecoder names(input, archivePath, reader, &gz);
    std::unique_ptr<WriterPool> pool = NewPool(workers);
    ReadPass(input, &gz, archivePath, reader, names, false, 0, tree, tally, throttle, headers, record, pool.get());
    if (Failed(pool, record) && !record.CancelRequested()) {
      takeBack();
      return false;
    }
    if (record.CancelRequested() || gz.state() == GzipSource::State::Stopped) {
      record.cancelled = true;
    } else if (tally.fatal == adapter_code::kDiskFull || tally.fatal == adapter_code::kCannotWrite) {
      // A full or read-only disk: reading on to check the rest would only take time, and what was
      // written stays unchecked.
      takeBack();
      tally.firstProblem += ": nothing of it kept";
    } else {
      gz.Drain();
      switch (gz.state()) {
        case GzipSource::State::End:
          break;
        case GzipSource::State::Truncated:
          // Cut short, the stream's check sum is never reached: nothing of it can be trusted, as with
          // one that fails.
          takeBack();
          if (tally.fatal == 0 || tally.fatal == adapter_code::kCannotWrite) tally.fatal = adapter_code::kBroken;
          tally.firstProblem = gz.message() + ": nothing of it kept";
          break;
        default:
          takeBack();
          tally.fatal = gz.state() == GzipSource::State::ReadError             ? adapter_code::kCannotRead
                        : gz.message().find("data check") != std::string::npos ? adapter_code::kFileCrc
                                                                               : adapter_code::kBroken;
          tally.firstProblem = gz.message() + ": nothing of it kept";
          break;
      }
    }
  } else if (workers > 0 &&
             ExtractZipInParallel(input, archivePath, reader, workers, tree, tally, throttle, record, total)) {
  } else {
    NameDecoder names(input, archivePath, reader, nullptr);
    std::unique_ptr<WriterPool> pool = NewPool(workers);
    if (ReadPass(input, nullptr, archivePath, reader, names, false, 0, tree, tally, throttle, headers, record,
                 pool.get()) == PassEnd::NamesNotUtf8) {
      ReadPass(input, nullptr, archivePath, reader, names, true, headers, tree, tally, throttle, headers, record,
               pool.get());
    }
    if (Failed(pool, record) && !record.CancelRequested()) {
      takeBack();
      return false;
    }
  }
  if (record.cancelled) {
    takeBack();
    tally.fatal = adapter_code::kCancelled;
    tally.firstProblem = "cancelled: nothing of it kept";
  } else if (tally.encrypted > 0 && (reader == Reader::SevenZip || reader == Reader::Rar)) {
    // No password opens them here: what the rest of the archive gave is no use without its files.
    const std::uint32_t encrypted = tally.encrypted;
    const std::string problem = tally.firstProblem;
    takeBack();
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
std::uint64_t detail::PoolRedos() { return poolRedos.load(); }

Tally ExtractWithLibarchive(const std::string& archivePath, const std::string& folder, Reader reader,
                            const ProgressSink& progress, const CancelFlag* cancel, unsigned workers) {
  Tally tally;
  ThreadUtf8Locale utf8;
  if (workers == kAutoWorkers && AutoWorkers(Writers::ZipWorkers) == 0) workers = 0;

  // Non-blocking, so a FIFO put where the archive was cannot hold the run; a regular file ignores it.
  Fd input(open(archivePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (input.get() < 0 || fstat(input.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    tally.fatal = adapter_code::kCannotOpen;
    tally.Problem("cannot open the archive: " + (input.get() < 0 ? ErrnoText(errno) : std::string("not a file")));
    return tally;
  }
  RarVolumes volumes;
  if (reader == Reader::Rar && !MayReadRar(volumes.Prepare(input.get(), archivePath, folder), tally)) return tally;
  DestinationTree tree;
  if (!tree.Open(folder)) {
    const int error = errno;
    tally.fatal =
        CodeForErrno(error) == adapter_code::kCannotWrite ? adapter_code::kCannotMakeFolder : CodeForErrno(error);
    tally.Problem("cannot open the folder: " + ErrnoText(error));
    return tally;
  }
  const auto total = static_cast<std::uint64_t>(st.st_size);
  Throttle throttle(progress, total);
  throttle.Report(0, true);
  if (!Attempt(input.get(), archivePath, folder, reader, cancel, workers, tree, throttle, total, tally)) {
    // A writer could not write a file: made again on this thread alone, which tells the failure as
    // a serial reading does. What the first attempt made is gone; its folders are opened anew.
    poolRedos.fetch_add(1);
    tally = Tally{};
    DestinationTree again;
    if (lseek(input.get(), 0, SEEK_SET) != 0 || !again.Open(folder)) {
      tally.fatal = adapter_code::kCannotWrite;
      tally.Problem("cannot open the folder again: " + ErrnoText(errno));
    } else {
      Attempt(input.get(), archivePath, folder, reader, cancel, 0, again, throttle, total, tally);
    }
  }
  throttle.Report(total, true);
  return tally;
}

}  // namespace navul::adapters
