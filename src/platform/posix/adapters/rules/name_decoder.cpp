#include "platform/posix/adapters/rules/name_decoder.h"

#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/posix/adapters/rules/entry_names.h"
#include "platform/posix/adapters/sources/libarchive_reader.h"
#include "platform/posix/fd.h"

namespace navul::adapters::detail {

namespace {

// libarchive's LZH reader turns each name into Unicode through the locale. Read as ISO-8859-1, every
// byte becomes the character of the same number, and the name's own bytes come back unchanged.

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

std::string NameDecoder::Decode(archive* a, const char* name) {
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

}  // namespace navul::adapters::detail
