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
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "adapter_archivers.h"
#include "destination_tree.h"
#include "entry_names.h"
#include "extraction.h"
#include "gzip_source.h"

namespace navul::adapters {

namespace {

constexpr std::size_t kReadBlock = 256 * 1024;
constexpr std::uint64_t kProgressStep = 64 * 1024;
constexpr std::uint32_t kProgressEntries = 64;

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

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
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

bool WriteAll(int fd, const char* data, std::size_t size) {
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

std::string ErrnoText(int error) { return std::strerror(error); }

std::string ErrorOf(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown error";
}

// The code of a failed create or write, from its errno.
std::uint32_t CodeForErrno(int error) {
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

bool Mentions(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

// The code of a failed read: libarchive says what it found only in its message and errno, in the
// words of each reader; fallback when they tell nothing more.
std::uint32_t CodeForReadError(archive* a, std::uint32_t fallback) {
  if (archive_errno(a) == ENOMEM) return adapter_code::kInternal;
  std::string text = ErrorOf(a);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (Mentions(text, "passphrase") || Mentions(text, "encrypt") || Mentions(text, "decrypt")) {
    return adapter_code::kEncrypted;
  }
  if (Mentions(text, "gzip")) return adapter_code::kBroken;  // our gzip layer, cut or damaged
  if (Mentions(text, "unsupported") && (Mentions(text, "method") || Mentions(text, "compression"))) {
    return adapter_code::kUnsupportedMethod;
  }
  const bool sum = Mentions(text, "crc") || Mentions(text, "checksum");
  if (sum) return Mentions(text, "header") ? adapter_code::kHeaderCrc : adapter_code::kFileCrc;
  if (Mentions(text, "truncated")) return adapter_code::kBroken;
  if (Mentions(text, "header")) return adapter_code::kHeaderBroken;
  return fallback;
}

// The name of the one file in a plain .gz: the archive's own name without ".gz".
std::string RawName(const std::string& archive) {
  std::string name = archive.substr(archive.find_last_of('/') + 1);
  if (name.size() > 3) {
    const std::string tail = name.substr(name.size() - 3);
    if (tail[0] == '.' && (tail[1] == 'g' || tail[1] == 'G') && (tail[2] == 'z' || tail[2] == 'Z')) {
      name.resize(name.size() - 3);
    }
  }
  return name;
}

// Where reading stands in the archive file, for progress.
std::uint64_t Position(archive* a, const GzipSource* gz) {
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
  std::size_t folderLength = 0;             // of the destination, for the longest name a path can hold
  std::vector<std::string> entries;         // files and links made
  std::vector<std::string> folders;         // folders made, outermost first
  std::unordered_map<std::string, FileId> files;       // regular files written: what a hard link may name
  std::unordered_map<std::string, timespec> folderTimes;  // modification times of folder entries

  bool CancelRequested() {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) cancelled = true;
    return cancelled;
  }
};

std::string Joined(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : "/") + part;
  return joined;
}

// tar drops the leading "/" of absolute member names (as tar tools do); other formats refuse them.
std::string_view WithoutRoot(archive* a, std::string_view name) {
  if ((archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_TAR) return name;
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return name;
}

class Extractor {
 public:
  Extractor(archive* a, const GzipSource* gz, DestinationTree& tree, Tally& tally, Throttle& throttle, Record& record)
      : a_(a), gz_(gz), tree_(tree), tally_(tally), throttle_(throttle), record_(record) {}

  // One entry; false when the extraction must stop.
  bool Entry(archive_entry* entry, const std::string& name) {
    if (record_.CancelRequested()) return Cancelled();
    std::string_view relative = WithoutRoot(a_, name);
    if (relative.empty() && !name.empty()) relative = ".";  // "/" alone: the destination itself
    if (!SplitSafeName(relative, parts_)) return Refuse("unsafe name", name);
    const mode_t type = archive_entry_filetype(entry);
    if (parts_.empty()) {
      if (type == AE_IFDIR) return true;  // "./" is the destination itself
      return Refuse("unsafe name", name);
    }
    // Past this no program could open it by its path.
    if (record_.folderLength + Joined(parts_).size() >= PATH_MAX) return Refuse("name too long", name);
    if (archive_entry_is_data_encrypted(entry) || archive_entry_is_metadata_encrypted(entry)) {
      return Encrypted(name);
    }
    if (const char* target = archive_entry_hardlink(entry)) return HardLink(target, name);
    // Readers turn a file whose name ends in '/' into a folder and drop its data.
    const bool folderName = name.back() == '/' || name.back() == '\\';
    if (folderName && archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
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
    const std::string& leaf = parts_.back();
    Fd out(openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  FileMode(archive_entry_perm(entry))));
    if (out.get() < 0) return Count(errno, name);

    std::int64_t position = 0;
    for (;;) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      const int r = archive_read_data_block(a_, &block, &size, &offset);
      if (r == ARCHIVE_EOF) break;
      if (record_.CancelRequested()) {
        close(out.release());
        unlinkat(dir, leaf.c_str(), 0);
        return Cancelled();
      }
      if (r != ARCHIVE_OK || offset < position) {
        // A half-written file is worse than none.
        close(out.release());
        unlinkat(dir, leaf.c_str(), 0);
        ++tally_.failed;
        tally_.Problem(std::string("broken data: ") + name + " (" + ErrorOf(a_) + ")");
        if (tally_.fatal == 0) tally_.fatal = CodeForReadError(a_, adapter_code::kBroken);
        return r != ARCHIVE_FATAL;
      }
      if (offset > position && lseek(out.get(), offset, SEEK_SET) < 0) return WriteFailed(out, dir, name);
      if (!WriteAll(out.get(), static_cast<const char*>(block), size)) return WriteFailed(out, dir, name);
      position = offset + static_cast<std::int64_t>(size);
      throttle_.Report(Position(a_, gz_));
    }
    if (archive_entry_sparse_count(entry) > 0 && archive_entry_size_is_set(entry) &&
        archive_entry_size(entry) > position && ftruncate(out.get(), archive_entry_size(entry)) != 0) {
      return WriteFailed(out, dir, name);
    }
    if (archive_entry_mtime_is_set(entry)) {
      const timespec times[2] = {{0, UTIME_OMIT},
                                 {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
      futimens(out.get(), times);
    }
    struct stat written {};
    const bool known = fstat(out.get(), &written) == 0;
    if (close(out.release()) != 0) {
      const int error = errno;
      unlinkat(dir, leaf.c_str(), 0);
      return Count(error, name);
    }
    if (known) record_.files[Joined(parts_)] = {written.st_dev, written.st_ino};
    return Made();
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
    return Made();
  }

  // Only to a file of this extraction: a file that was there before must not get a second name.
  bool HardLink(const char* raw, const std::string& name) {
    std::vector<std::string> target;
    const std::string decoded = DecodeEntryName(raw);
    if (!SplitSafeName(WithoutRoot(a_, decoded), target) || target.empty()) return Refuse("link leading outside", name);
    const auto written = record_.files.find(Joined(target));
    if (written == record_.files.end()) return Refuse("link to no file of the archive", name);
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
  const GzipSource* gz_;
  DestinationTree& tree_;
  Tally& tally_;
  Throttle& throttle_;
  Record& record_;
  std::vector<std::string> parts_;
};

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
  auto* gz = static_cast<GzipSource*>(source);
  const long n = gz->Read(block);
  if (n < 0) archive_set_error(a, EIO, "%s", gz->message().c_str());
  return n;
}

}  // namespace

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
  return (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR ? NameOrigin::Unix
                                                                               : NameOrigin::Windows;
}

// The archive once more on a descriptor of its own, so that reading ahead leaves the extraction's
// place alone; -1 when the name no longer leads to the same file.
int Reopen(int input, const std::string& archivePath) {
  const int fd = open(archivePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat was {}, is {};
  if (fd >= 0 && fstat(input, &was) == 0 && fstat(fd, &is) == 0 && was.st_dev == is.st_dev &&
      was.st_ino == is.st_ino) {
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
  std::unique_ptr<GzipSource> gz;
  if (gzip) gz = std::make_unique<GzipSource>(fd.get());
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

// One archive's names as UTF-8: those that are not UTF-8 all in one encoding, decided at the first
// of them from the names of the whole archive.
class NameDecoder {
 public:
  // gz: the extraction's own reader of gzip input, nullptr for other input.
  NameDecoder(int input, const std::string& archivePath, Reader reader, const GzipSource* gz)
      : input_(input), archivePath_(archivePath), reader_(reader), gz_(gz) {}

  // From the LZH reader's second reading on, names come as kLzhNamesAsBytes gives them.
  void ReadLzhNamesAsBytes() { lzhBytes_ = true; }

  std::string Decode(archive* a, const char* name) {
    std::string raw = name;
    if (lzhBytes_) {
      std::string own;
      if (!Latin1Bytes(raw, own)) return DecodeEntryName(raw);
      raw = std::move(own);
    }
    if (!decided_ && NeedsEncoding(raw)) {
      decided_ = true;
      // Past the part of a gzip stream that is read ahead, nothing more would be learnt from it.
      std::vector<std::string> names;
      if (gz_ == nullptr || gz_->consumed() <= kSampleCompressedInput) {
        names = NamesNeedingEncoding(input_, archivePath_, reader_, gz_ != nullptr, lzhBytes_);
      }
      if (names.empty()) names.push_back(lzhBytes_ ? RestoreTrailBackslashes(raw, "") : raw);
      encoding_ = DecideNameEncoding(names, OriginOf(a));
    }
    if (lzhBytes_) raw = RestoreTrailBackslashes(raw, encoding_);
    return DecodeEntryName(raw, encoding_);
  }

 private:
  int input_;
  const std::string& archivePath_;
  Reader reader_;
  const GzipSource* gz_;
  bool lzhBytes_ = false;
  bool decided_ = false;
  std::string encoding_;
};

enum class PassEnd { Done, NamesNotUtf8 };

// One reading of the archive from its start; the first skip entries were handled by an earlier pass.
PassEnd ReadPass(int input, GzipSource* gz, const std::string& archivePath, Reader reader, NameDecoder& names,
                 bool lzhBytes, std::uint32_t skip, DestinationTree& tree, Tally& tally, Throttle& throttle,
                 std::uint32_t& headers, Record& record) {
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
                                   : archive_read_open_fd(a.get(), input, kReadBlock);
  if (opened != ARCHIVE_OK) {
    // A gzip stream read to its sound end before libarchive gave up held no archive.
    const bool broken = gz != nullptr && gz->state() != GzipSource::State::Reading &&
                        gz->state() != GzipSource::State::End;
    tally.fatal = broken                                               ? adapter_code::kBroken
                  : Mentions(ErrorOf(a.get()), "Unrecognized archive") ? adapter_code::kNotAnArchive
                                                                       : adapter_code::kCannotOpen;
    tally.Problem("cannot read the archive: " + ErrorOf(a.get()));
    return PassEnd::Done;
  }
  Extractor extractor(a.get(), gz, tree, tally, throttle, record);
  int retries = 0;
  for (;;) {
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

}  // namespace

Tally ExtractWithLibarchive(const std::string& archivePath, const std::string& folder, Reader reader,
                            const ProgressSink& progress, const CancelFlag* cancel) {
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
  DestinationTree tree;
  if (!tree.Open(folder)) {
    const int error = errno;
    tally.fatal = CodeForErrno(error) == adapter_code::kCannotWrite ? adapter_code::kCannotMakeFolder : CodeForErrno(error);
    tally.Problem("cannot open the folder: " + ErrnoText(error));
    return tally;
  }
  Record record;
  record.cancel = cancel;
  record.folderLength = folder.size();
  tree.RecordMadeFolders(&record.folders);
  const auto total = static_cast<std::uint64_t>(st.st_size);
  Throttle throttle(progress, total);
  throttle.Report(0, true);
  std::uint32_t headers = 0;
  // What this archive made is taken back when it is stopped, or when its data cannot be trusted; what
  // it seemed to hold then counts for nothing, only the failure is told.
  auto takeBack = [&] {
    tree.Remove(record.entries, record.folders);
    record.folderTimes.clear();
    tally.written = tally.keptBack = tally.refused = tally.encrypted = tally.failed = 0;
  };
  // The content decides, not the suffix: gzip input goes through our own reader of it.
  if (GzipSource::LooksLikeGzip(input.get())) {
    // A gzip stream is checked only as a whole, at its end: until then nothing written is known to
    // be what the archive holds, so what was made is noted to be taken back.
    GzipSource gz(input.get());
    gz.StopWhen(cancel);
    NameDecoder names(input.get(), archivePath, reader, &gz);
    ReadPass(input.get(), &gz, archivePath, reader, names, false, 0, tree, tally, throttle, headers, record);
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
          // Cut short: what came before the cut was checked by nothing, but a cut cannot change it.
          if (tally.fatal == 0 || tally.fatal == adapter_code::kCannotWrite) tally.fatal = adapter_code::kBroken;
          tally.firstProblem = gz.message() + (tally.firstProblem.empty() ? "" : "; " + tally.firstProblem);
          break;
        default:
          takeBack();
          tally.fatal = gz.state() == GzipSource::State::ReadError              ? adapter_code::kCannotRead
                        : gz.message().find("data check") != std::string::npos ? adapter_code::kFileCrc
                                                                               : adapter_code::kBroken;
          tally.firstProblem = gz.message() + ": nothing of it kept";
          break;
      }
    }
  } else {
    NameDecoder names(input.get(), archivePath, reader, nullptr);
    if (ReadPass(input.get(), nullptr, archivePath, reader, names, false, 0, tree, tally, throttle, headers,
                 record) == PassEnd::NamesNotUtf8) {
      ReadPass(input.get(), nullptr, archivePath, reader, names, true, headers, tree, tally, throttle, headers,
               record);
    }
  }
  if (record.cancelled) {
    takeBack();
    tally.fatal = adapter_code::kCancelled;
    tally.firstProblem = "cancelled: nothing of it kept";
  } else if (tally.encrypted > 0) {
    RemoveEncryptedSkeleton(tree, record.folders, tally.encryptedIn);
  }
  SetFolderTimes(tree, record);
  throttle.Report(total, true);
  return tally;
}

}  // namespace navul::adapters
