#pragma once
// The pieces of the libarchive extraction that the serial reading and the entry workers share: one
// entry made by the same rules wherever it is read.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/posix/adapters/adapter_archivers.h"
#include "platform/posix/fd.h"
#include "platform/posix/adapters/disk/destination_tree.h"
#include "platform/posix/adapters/rules/entry_names.h"
#include "platform/posix/adapters/extraction.h"
#include "platform/posix/adapters/sources/gzip_source.h"
#include "platform/posix/adapters/sources/stream_source.h"
#include "platform/posix/adapters/threads/writer_pool.h"

namespace navul::adapters::detail {

inline constexpr std::size_t kReadBlock = 256 * 1024;
inline constexpr std::uint64_t kProgressStep = 64 * 1024;
inline constexpr std::uint32_t kProgressEntries = 64;

// libarchive converts names flagged as UTF-8 (and ZIP Unicode path fields) into the thread's
// character set and leaves other names as they are; a UTF-8 locale for this thread only makes it
// hand us those names as UTF-8 without touching the program's own locale.
class ThreadUtf8Locale {
 public:
  ThreadUtf8Locale() {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      locale_ = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
      if (locale_ != static_cast<locale_t>(nullptr)) break;
    }
    if (locale_ != static_cast<locale_t>(nullptr)) previous_ = uselocale(locale_);
  }
  ~ThreadUtf8Locale() {
    if (locale_ == static_cast<locale_t>(nullptr)) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  ThreadUtf8Locale(const ThreadUtf8Locale&) = delete;
  ThreadUtf8Locale& operator=(const ThreadUtf8Locale&) = delete;

 private:
  locale_t locale_ = static_cast<locale_t>(nullptr);
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

class Throttle {
 public:
  Throttle(const ProgressSink& sink, std::uint64_t total) : sink_(sink), total_(total) {}
  void Report(std::uint64_t done, bool force = false) {
    if (!sink_) return;
    // A second reading of an LZH archive starts from its beginning again; the bar never goes back.
    if (done < last_) done = last_;
    ++calls_;
    if (force || done >= last_ + kProgressStep || calls_ >= kProgressEntries) {
      sink_(done, total_);
      last_ = done;
      calls_ = 0;
    }
  }

 private:
  const ProgressSink& sink_;
  std::uint64_t total_;
  std::uint64_t last_ = 0;
  std::uint32_t calls_ = 0;
};

inline bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

inline std::string ErrnoText(int error) { return std::strerror(error); }

inline std::string ErrorOf(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown error";
}

// The code of a failed create or write, from its errno.
inline std::uint32_t CodeForErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return adapter_code::kDiskFull;
    case ENAMETOOLONG:
      return adapter_code::kPathTooLong;
    case ENOMEM:
      return adapter_code::kInternal;
    default:
      return adapter_code::kCannotWrite;
  }
}

inline bool Mentions(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// The code of a failed read: libarchive says what it found only in its message and errno, in the
// words of each reader; fallback when they tell nothing more.
inline std::uint32_t CodeForReadError(archive* a, std::uint32_t fallback) {
  if (archive_errno(a) == ENOMEM) return adapter_code::kInternal;
  std::string text = ErrorOf(a);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (Mentions(text, "passphrase") || Mentions(text, "encrypt") || Mentions(text, "decrypt")) {
    return adapter_code::kEncrypted;
  }
  if (Mentions(text, "gzip") || Mentions(text, "xz data") || Mentions(text, "bzip2 data") ||
      Mentions(text, "zstd data")) {
    return adapter_code::kBroken;  // our layers of compressed input, cut or damaged
  }
  if (Mentions(text, "unsupported") && (Mentions(text, "method") || Mentions(text, "compression"))) {
    return adapter_code::kUnsupportedMethod;
  }
  const bool sum = Mentions(text, "crc") || Mentions(text, "checksum");
  if (sum) return Mentions(text, "header") ? adapter_code::kHeaderCrc : adapter_code::kFileCrc;
  if (Mentions(text, "truncated")) return adapter_code::kBroken;
  if (Mentions(text, "header")) return adapter_code::kHeaderBroken;
  return fallback;
}

// Where reading stands in the archive file, for progress.
inline std::uint64_t Position(archive* a, const StreamSource* gz) {
  return gz != nullptr ? gz->consumed() : static_cast<std::uint64_t>(archive_filter_bytes(a, -1));
}

struct FileId {
  dev_t device;
  ino_t inode;
};

// What one extraction has made so far, over all its readings of the archive; names are parts
// joined by '/'.
struct Record {
  const CancelFlag* cancel = nullptr;
  bool cancelled = false;
  std::size_t folderLength = 0;                           // of the destination, for the longest name a path can hold
  PathList entries;                                       // files and links made
  std::vector<std::string> folders;                       // folders made, outermost first
  std::unordered_map<std::string, FileId> files;          // regular files written: what a hard link may name
  std::unordered_map<std::string, timespec> folderTimes;  // modification times of folder entries
  std::unordered_set<std::string> keptBack;               // regular files not written: the name existed

  bool CancelRequested() {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) cancelled = true;
    return cancelled;
  }
};

// What a writer pool made, into the record.
inline void KeepMade(Record& record, std::vector<WriterPool::Created> made) {
  for (WriterPool::Created& c : made) {
    record.files[c.name] = {c.device, c.inode};
    record.entries.push_back(c.name);
  }
}

inline std::string Joined(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : "/") + part;
  return joined;
}

// Whether parts joined by '/' below a destination of folderLength bytes still make a path that a
// program can open.
inline bool FitsAPath(std::size_t folderLength, const std::vector<std::string>& parts) {
  std::size_t length = parts.empty() ? 0 : parts.size() - 1;
  for (const std::string& part : parts) length += part.size();
  return folderLength + length < PATH_MAX;
}

// A leading '/' is dropped, as tar and unzip tools drop it, whatever the format: the name lands below
// the destination (a ".." in it is still refused).
inline std::string_view WithoutRoot(std::string_view name) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return name;
}

class Extractor {
 public:
  Extractor(archive* a, const StreamSource* gz, DestinationTree& tree, Tally& tally, Throttle& throttle, Record& record)
      : a_(a), gz_(gz), tree_(tree), tally_(tally), throttle_(throttle), record_(record) {}

  // While on, a regular file only gets its folder; deferred() then tells, and WriteFile makes it
  // later, on whatever reader of the same archive stands at that entry.
  void DeferFiles(bool on) { deferFiles_ = on; }
  bool deferred() const { return deferred_; }
  // With a pool, a regular file is created here and its data written by the pool's threads.
  void WriteThrough(WriterPool* pool) { pool_ = pool; }

  // The data of the files WriteFile makes, from elsewhere than the reader (nullptr: the reader):
  // it gives the data to write block by block and tells whether all of it came out right. When it
  // did not, nothing is left of the file and sourceBroken() says so: the caller then writes it
  // from a reader, which tells what is wrong with it in the serial reading's words.
  using Source = std::function<bool(const std::function<bool(const void* block, std::size_t size)>& write)>;
  void ReadFrom(const Source* source) { source_ = source; }
  bool sourceBroken() const { return sourceBroken_; }

  // One entry; false when the extraction must stop.
  bool Entry(archive_entry* entry, const std::string& name) {
    deferred_ = false;
    if (record_.CancelRequested()) return Cancelled();
    std::string_view relative = WithoutRoot(name);
    if (relative.empty() && !name.empty()) relative = ".";  // "/" alone: the destination itself
    if (!SplitSafeName(relative, parts_)) return Refuse("unsafe name", name);
    const mode_t type = archive_entry_filetype(entry);
    if (parts_.empty()) {
      if (type == AE_IFDIR) return true;  // "./" is the destination itself
      return Refuse("unsafe name", name);
    }
    // Past this no program could open it by its path.
    if (!FitsAPath(record_.folderLength, parts_)) return Refuse("name too long", name);
    if (archive_entry_is_data_encrypted(entry) || archive_entry_is_metadata_encrypted(entry)) {
      return Encrypted(name);
    }
    if (const char* target = archive_entry_hardlink(entry)) {
      // It may name a file the pool is still making.
      if (pool_ != nullptr) KeepMade(record_, pool_->Settle());
      return HardLink(target, name);
    }
    // Readers turn a file whose name ends in '/' into a folder and drop its data; a tar folder entry
    // may still declare a size (old tar writers did), and is a folder all the same.
    const bool folderName = name.back() == '/' || name.back() == '\\';
    const bool tarFolder =
        type == AE_IFDIR && a_ != nullptr && (archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR;
    if (folderName && !tarFolder && archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
      return Refuse("a file named as a folder", name);
    }
    switch (type) {
      case AE_IFDIR:
        return Directory(entry, name);
      case AE_IFREG:
        return File(entry, name);
      case AE_IFLNK:
        return SymLink(entry, name);
      default:
        return Refuse("not a file, folder or link", name);
    }
  }

  // A regular file that Entry deferred, whose checks it passed; false when the extraction must stop.
  bool WriteFile(archive_entry* entry, const std::string& name) {
    sourceBroken_ = false;
    if (record_.CancelRequested()) return Cancelled();
    if (!SplitSafeName(WithoutRoot(name), parts_) || parts_.empty()) return Refuse("unsafe name", name);
    return File(entry, name);
  }

 private:
  // Not extracted, and noted so that a folder made only to hold it can be removed again.
  bool Encrypted(const std::string& name) {
    ++tally_.encrypted;
    tally_.Problem("encrypted: " + name);
    std::string folder;
    for (std::size_t i = 0; i + 1 < parts_.size(); ++i) folder += (i == 0 ? "" : "/") + parts_[i];
    if (!folder.empty()) tally_.encryptedIn.insert(std::move(folder));
    return true;
  }

  bool Refuse(const char* why, const std::string& name) {
    ++tally_.refused;
    tally_.Problem(std::string(why) + ": " + name);
    return true;
  }

  // Counts an entry that could not be made, from the errno of the call that failed.
  bool Count(int error, const std::string& name) {
    switch (PlacedForErrno(error)) {
      case Placed::KeptBack:
        ++tally_.keptBack;
        tally_.Problem("exists: " + name);
        return true;
      case Placed::Refused:
        return Refuse("a link or a file in the way", name);
      case Placed::Fatal:
        ++tally_.failed;
        tally_.fatal = CodeForErrno(error);
        tally_.Problem(ErrnoText(error) + ": " + name);
        return false;
      default:
        tally_.EntryFailed(CodeForErrno(error));
        tally_.Problem(ErrnoText(error) + ": " + name);
        return true;
    }
  }

  bool Cancelled() {
    tally_.fatal = adapter_code::kCancelled;
    tally_.Problem("cancelled");
    return false;
  }

  bool Directory(archive_entry* entry, const std::string& name) {
    if (tree_.Folder(parts_, parts_.size(), FolderMode(archive_entry_perm(entry))) < 0) return Count(errno, name);
    // Set at the end: what is written into the folder would change it again.
    if (archive_entry_mtime_is_set(entry)) {
      record_.folderTimes[Joined(parts_)] = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    }
    ++tally_.written;
    return true;
  }

  bool File(archive_entry* entry, const std::string& name) {
    const int dir = tree_.Folder(parts_, parts_.size() - 1);
    if (dir < 0) return Count(errno, name);
    if (deferFiles_) {
      deferred_ = true;
      return true;
    }
    if (pool_ != nullptr) {
      const int folder = fcntl(dir, F_DUPFD_CLOEXEC, 0);
      if (folder >= 0) return Pooled(folder, entry, name);
    }
    const std::string& leaf = parts_.back();
    Fd out(openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  FileMode(archive_entry_perm(entry))));
    if (out.get() < 0) {
      const int error = errno;
      if (PlacedForErrno(error) == Placed::KeptBack) record_.keptBack.insert(Joined(parts_));
      return Count(error, name);
    }

    std::int64_t position = 0;
    int r = ARCHIVE_OK;
    const Data end = ReadData(position, r, [&](const void* block, std::size_t size, std::int64_t offset) {
      if (offset > position && lseek(out.get(), offset, SEEK_SET) < 0) return false;
      return WriteAll(out.get(), static_cast<const char*>(block), size);
    });
    if (end == Data::Cancelled || end == Data::Broken) {
      // A half-written file is worse than none.
      close(out.release());
      unlinkat(dir, leaf.c_str(), 0);
      if (end == Data::Broken && source_ != nullptr) {
        sourceBroken_ = true;
        return true;
      }
      return end == Data::Cancelled ? Cancelled() : BrokenData(r, name);
    }
    if (end == Data::NotWritten) return WriteFailed(out, dir, name);
    const std::int64_t extend = SparseEnd(entry, position);
    if (extend >= 0 && ftruncate(out.get(), extend) != 0) return WriteFailed(out, dir, name);
    if (archive_entry_mtime_is_set(entry)) {
      const timespec times[2] = {{0, UTIME_OMIT}, {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
      futimens(out.get(), times);
    }
    struct stat written {};
    const bool known = fstat(out.get(), &written) == 0;
    if (close(out.release()) != 0) {
      const int error = errno;
      unlinkat(dir, leaf.c_str(), 0);
      return Count(error, name);
    }
    if (known && MayHoldHardLinks()) record_.files[Joined(parts_)] = {written.st_dev, written.st_ino};
    return Made();
  }

  // Only tar and RAR archives hold hard links, the one thing that looks a written file up: the
  // others need not keep a name and an identity for every file.
  bool MayHoldHardLinks() const {
    if (a_ == nullptr) return false;
    const int format = archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK;
    return format == ARCHIVE_FORMAT_TAR || format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5;
  }

  enum class Data { Done, Cancelled, Broken, NotWritten };

  // The entry's data block by block into write(block, size, offset), false when it could not;
  // position ends past the last byte, r is the last read's result.
  template <typename Write>
  Data ReadData(std::int64_t& position, int& r, Write&& write) {
    if (source_ != nullptr) {
      Data end = Data::Done;
      const bool whole = (*source_)([&](const void* block, std::size_t size) {
        if (record_.CancelRequested()) {
          end = Data::Cancelled;
          return false;
        }
        if (!write(block, size, position)) {
          end = Data::NotWritten;
          return false;
        }
        position += static_cast<std::int64_t>(size);
        return true;
      });
      return end == Data::Done && !whole ? Data::Broken : end;
    }
    for (;;) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      r = archive_read_data_block(a_, &block, &size, &offset);
      if (r == ARCHIVE_EOF) return Data::Done;
      if (record_.CancelRequested()) return Data::Cancelled;
      if (r != ARCHIVE_OK || offset < position) return Data::Broken;
      if (!write(block, size, static_cast<std::int64_t>(offset))) return Data::NotWritten;
      position = offset + static_cast<std::int64_t>(size);
      throttle_.Report(Position(a_, gz_));
    }
  }

  // The size a sparse file whose data ended at position must be extended to, -1 when none.
  static std::int64_t SparseEnd(archive_entry* entry, std::int64_t position) {
    const bool extend = archive_entry_sparse_count(entry) > 0 && archive_entry_size_is_set(entry) &&
                        archive_entry_size(entry) > position;
    return extend ? archive_entry_size(entry) : -1;
  }

  // A file whose data could not be read (r from the read); false when the extraction must stop.
  bool BrokenData(int r, const std::string& name) {
    ++tally_.failed;
    tally_.Problem(std::string("broken data: ") + name + " (" + ErrorOf(a_) + ")", true);
    if (tally_.fatal == 0) tally_.fatal = CodeForReadError(a_, adapter_code::kBroken);
    return r != ARCHIVE_FATAL;
  }

  // File's reading, with the file made and written by the pool; folder is the pool's.
  bool Pooled(int folder, archive_entry* entry, const std::string& name) {
    pool_->Begin(folder, parts_.back(), FileMode(archive_entry_perm(entry)), Joined(parts_));
    std::int64_t position = 0;
    int r = ARCHIVE_OK;
    const Data end = ReadData(position, r, [&](const void* block, std::size_t size, std::int64_t offset) {
      // No use reading on once a writer failed: the extraction is made again without the pool.
      if (pool_->failed()) return false;
      pool_->Append(block, size, offset);
      return true;
    });
    if (end != Data::Done) {
      pool_->Abort();
      return end == Data::Cancelled ? Cancelled() : end == Data::Broken ? BrokenData(r, name) : false;
    }
    const timespec mtime{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    pool_->End(SparseEnd(entry, position), archive_entry_mtime_is_set(entry) ? &mtime : nullptr);
    // Counted as made; the record learns of it when the pool settles.
    ++tally_.written;
    return true;
  }

  bool WriteFailed(Fd& out, int dir, const std::string& name) {
    const int error = errno;
    close(out.release());
    unlinkat(dir, parts_.back().c_str(), 0);
    tally_.EntryFailed(CodeForErrno(error));
    tally_.Problem(ErrnoText(error) + ": " + name);
    if (PlacedForErrno(error) != Placed::Fatal) return true;
    tally_.fatal = CodeForErrno(error);
    return false;
  }

  bool SymLink(archive_entry* entry, const std::string& name) {
    const char* raw = archive_entry_symlink(entry);
    if (raw == nullptr) return Refuse("unreadable link", name);
    const std::string target = DecodeEntryName(raw);
    if (!LinkTargetStaysInside(parts_.size() - 1, target)) return Refuse("link leading outside", name);
    const int dir = tree_.Folder(parts_, parts_.size() - 1);
    if (dir < 0) return Count(errno, name);
    if (symlinkat(target.c_str(), dir, parts_.back().c_str()) != 0) return Count(errno, name);
    if (archive_entry_mtime_is_set(entry)) {
      // The link's own time, as the archive gives it; the time of what it names is not ours to set.
      const timespec times[2] = {{0, UTIME_OMIT}, {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
      utimensat(dir, parts_.back().c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return Made();
  }

  // Only to a file of this extraction: a file that was there before must not get a second name.
  bool HardLink(const char* raw, const std::string& name) {
    std::vector<std::string> target;
    const std::string decoded = DecodeEntryName(raw);
    if (!SplitSafeName(WithoutRoot(decoded), target) || target.empty()) return Refuse("link leading outside", name);
    const auto written = record_.files.find(Joined(target));
    if (written == record_.files.end()) {
      // Its file was kept back (the name existed): so is the link, for the same reason.
      if (record_.keptBack.count(Joined(target)) > 0) {
        ++tally_.keptBack;
        tally_.Problem("exists: " + Joined(target) + " (linked as " + name + ")");
        return true;
      }
      return Refuse("link to no file of the archive", name);
    }
    Fd targetDir(tree_.OpenExistingFolder(target, target.size() - 1));
    struct stat st {};
    if (targetDir.get() < 0 || fstatat(targetDir.get(), target.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_dev != written->second.device || st.st_ino != written->second.inode) {
      return Refuse("link to no file of the archive", name);
    }
    const int dir = tree_.Folder(parts_, parts_.size() - 1);
    if (dir < 0) return Count(errno, name);
    if (linkat(targetDir.get(), target.back().c_str(), dir, parts_.back().c_str(), 0) != 0) return Count(errno, name);
    record_.files[Joined(parts_)] = written->second;
    return Made();
  }

  bool Made() {
    ++tally_.written;
    record_.entries.push_back(Joined(parts_));
    return true;
  }

  archive* a_;
  const StreamSource* gz_;
  DestinationTree& tree_;
  Tally& tally_;
  Throttle& throttle_;
  Record& record_;
  std::vector<std::string> parts_;
  bool deferFiles_ = false;
  bool deferred_ = false;
  WriterPool* pool_ = nullptr;
  const Source* source_ = nullptr;
  bool sourceBroken_ = false;
};

// The formats libarchive may choose among for reader.
void EnableReader(archive* a, Reader reader, bool gzipInput);
// Gives the folders of folder entries their times, innermost first; only folders this extraction made.
void SetFolderTimes(DestinationTree& tree, const Record& record);
la_ssize_t ReadGzip(archive* a, void* source, const void** block);

// Extracts a ZIP archive (input, of total bytes) with its files written by workers threads, into
// tally and record as the serial reading would; false, with nothing made, for any other archive, for
// one whose entries depend on each other's order (hard links), and for one with a file the workers
// cannot read raw when the memory allows them no readers of their own: the serial reading then takes it.
bool ExtractZipInParallel(int input, const std::string& archivePath, Reader reader, unsigned workers,
                          DestinationTree& tree, Tally& tally, Throttle& throttle, Record& record, std::uint64_t total);

// One archive's names as UTF-8: those that are not UTF-8 all in one encoding, decided at the first
// of them from the names of the whole archive.
class NameDecoder {
 public:
  // gz: the extraction's own reader of gzip input, nullptr for other input.
  NameDecoder(int input, const std::string& archivePath, Reader reader, const StreamSource* gz)
      : input_(input), archivePath_(archivePath), reader_(reader), gz_(gz) {}

  // From the LZH reader's second reading on, names come as kLzhNamesAsBytes gives them.
  void ReadLzhNamesAsBytes() { lzhBytes_ = true; }

  std::string Decode(archive* a, const char* name);

 private:
  int input_;
  const std::string& archivePath_;
  Reader reader_;
  const StreamSource* gz_;
  bool lzhBytes_ = false;
  bool decided_ = false;
  std::string encoding_;
};

}  // namespace navul::adapters::detail
