/*
 * Walks a ZIP archive's central directory with minizip, so that entries found by another reading
 * can be matched to it and their data located. Survey comes first and marks the entries whose
 * bytes overlap. Next then steps through the directory and gives the place of an entry whose name
 * agrees and that shares no bytes; Raw turns such a place into offset, sizes and check sum if the
 * other reading's figures agree. All reads go through one Input, which holds the position and two
 * cached windows. Whatever does not fit gives an empty result.
 */
#include "platform/posix/adapters/sources/zip_pairing.h"

#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/posix/fd.h"

namespace navul::adapters::detail {

namespace {

constexpr std::size_t kWindow = 16 * 1024;

bool ReadAt(int fd, void* data, std::size_t size, std::uint64_t offset) { return ReadFullyAt(fd, data, size, offset); }

}  // namespace

// minizip's reads of the archive: pread on the extraction's descriptor, never moving its offset.
// minizip reads a few bytes at a time, from the central directory and from each entry's local
// header in turn: two windows of the file keep that to a read now and then.
struct ZipDirectory::Input {
  struct Window {
    std::uint64_t start = 0;
    std::size_t length = 0;
    std::uint64_t used = 0;
    unsigned char bytes[kWindow];
  };
  int fd;
  std::uint64_t size;
  std::uint64_t position = 0;
  std::uint64_t clock = 0;
  bool failed = false;
  Window windows[2];

  std::size_t Read(void* data, std::size_t wanted) {
    // Cut to what is left of the file, which is 0 at or past its end: size 100, position 90 and
    // wanted 30 give 10.
    wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, size - std::min(size, position)));
    if (wanted == 0) return 0;
    if (wanted > kWindow) {
      if (!ReadAt(fd, data, wanted, position)) return Fail();
      position += wanted;
      return wanted;
    }
    Window* window = nullptr;
    for (Window& w : windows) {
      // A window serves only when it holds the whole request; one that reaches past its end is a
      // miss.
      if (position >= w.start && position + wanted <= w.start + w.length) window = &w;
    }
    if (window == nullptr) {
      // The window used longer ago gives way, so that reads going back and forth between two
      // places keep one window each.
      window = windows[0].used <= windows[1].used ? &windows[0] : &windows[1];
      const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size - position));
      if (!ReadAt(fd, window->bytes, length, position)) return Fail();
      window->start = position;
      window->length = length;
    }
    window->used = ++clock;
    std::memcpy(data, window->bytes + (position - window->start), wanted);
    position += wanted;
    return wanted;
  }

  // The flag stays set, and Error passes it to minizip: a result of 0 alone would look like the
  // end of the file.
  std::size_t Fail() {
    failed = true;
    return 0;
  }
};

namespace {

using Input = ZipDirectory::Input;

// opaque is the Input itself and serves as the stream too; the name and mode are ignored.
voidpf Open(voidpf opaque, const void*, int) { return opaque; }
uLong Read(voidpf, voidpf stream, void* data, uLong size) { return static_cast<Input*>(stream)->Read(data, size); }
uLong Write(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T Tell(voidpf, voidpf stream) { return static_cast<Input*>(stream)->position; }
long Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* in = static_cast<Input*>(stream);
  const std::uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? in->position
                             : origin == ZLIB_FILEFUNC_SEEK_END ? in->size
                                                                : 0;
  // offset is tested by itself first, so that a huge one cannot wrap the sum around to a small
  // number.
  if (offset > in->size || base + offset > in->size) return -1;
  in->position = base + offset;
  return 0;
}
int Close(voidpf, voidpf) { return 0; }
int Error(voidpf, voidpf stream) { return static_cast<Input*>(stream)->failed ? 1 : 0; }

}  // namespace

ZipDirectory::ZipDirectory(int fd, std::uint64_t size) : input_(std::make_unique<Input>()) {
  input_->fd = fd;
  input_->size = size;
  zlib_filefunc64_def functions{};
  functions.zopen64_file = Open;
  functions.zread_file = Read;
  functions.zwrite_file = Write;
  functions.ztell64_file = Tell;
  functions.zseek64_file = Seek;
  functions.zclose_file = Close;
  functions.zerror_file = Error;
  functions.opaque = input_.get();
  zip_ = unzOpen2_64("archive", &functions);
}

ZipDirectory::~ZipDirectory() {
  // Runs before input_ is destroyed, as minizip still calls Close with it.
  if (zip_ != nullptr) unzClose(zip_);
}

namespace {

std::uint64_t Little(const unsigned char* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

// Where an entry's local header stands, from its central record (at central) and, past 4 GiB, its
// Zip64 field.
std::optional<std::uint64_t> LocalHeader(Input& in, std::uint64_t central, const unz_file_info64& info,
                                         const std::vector<char>& extra) {
  unsigned char record[46];
  in.position = central;
  if (in.Read(record, sizeof record) != sizeof record || Little(record, 4) != 0x02014b50) return std::nullopt;
  const std::uint64_t local = Little(record + 42, 4);
  if (local != 0xFFFFFFFF) return local;
  // The Zip64 field holds, in order, the sizes and then the offset, each only where the record's own is full.
  const auto* bytes = reinterpret_cast<const unsigned char*>(extra.data());
  for (std::size_t at = 0; at + 4 <= info.size_file_extra;) {
    const auto id = Little(bytes + at, 2);
    const auto length = static_cast<std::size_t>(Little(bytes + at + 2, 2));
    if (at + 4 + length > info.size_file_extra) break;
    if (id == 0x0001) {
      std::size_t field = at + 4;
      // With both sizes full and the field at 0, the offset stands at 4 + 8 + 8 = 20 and length
      // must be at least 24; with neither full it stands at 4.
      if (Little(record + 24, 4) == 0xFFFFFFFF) field += 8;
      if (Little(record + 20, 4) == 0xFFFFFFFF) field += 8;
      if (field + 8 > at + 4 + length) return std::nullopt;
      return Little(bytes + field, 8);
    }
    at += 4 + length;
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t ZipDirectory::Entries() const {
  unz_global_info64 info{};
  if (zip_ == nullptr || unzGetGlobalInfo64(zip_, &info) != UNZ_OK) return 0;
  return info.number_entry;
}

// Has to run before Next, which refuses an index that shared_ does not cover. It moves minizip's
// current entry, so it must not run in the middle of Next's walk.
bool ZipDirectory::Survey() {
  if (zip_ == nullptr) return false;
  // Each entry's local header and data take at least its fixed header, its name and its packed bytes.
  struct Span {
    std::uint64_t begin, end;
    std::uint64_t index;
  };
  std::vector<char> extra(65536);
  const auto walk = [&](const auto& each) {
    std::uint64_t index = 0;
    for (int moved = unzGoToFirstFile(zip_); moved == UNZ_OK; moved = unzGoToNextFile(zip_), ++index) {
      unz_file_info64 info{};
      const auto central = static_cast<std::uint64_t>(unzGetOffset64(zip_));
      std::optional<std::uint64_t> local;
      if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, extra.data(), static_cast<uLong>(extra.size()), nullptr,
                                  0) == UNZ_OK) {
        local = LocalHeader(*input_, central, info, extra);
      }
      // An entry whose place cannot be told shares bytes with everything.
      const std::uint64_t begin = local.value_or(0);
      // The local header's extra field is not counted, so the span is the least the entry takes:
      // begin 100, a name of 5 and 50 packed bytes end at 185.
      const std::uint64_t end = local ? begin + 30 + info.size_filename + info.compressed_size : ~0ull;
      if (!each(Span{begin, end, index})) return false;
    }
    return true;
  };
  // Groups of spans that overlap, one after the other by where they begin: in a group of more than
  // one, all share.
  std::vector<std::uint64_t> group;
  std::uint64_t groupEnd = 0, lastBegin = 0;
  // Needs the spans in order of begin. With 0 to 50, 40 to 90 and 90 to 120, the second joins the
  // first; the third begins where the group ends, so the first two are marked and a new group
  // starts.
  const auto add = [&](const Span& span) {
    if (!group.empty() && span.begin >= groupEnd) {
      if (group.size() > 1) {
        for (const std::uint64_t i : group) shared_[i] = true;
      }
      group.clear();
    }
    if (group.empty()) groupEnd = span.end;
    // The greater of the two, since a short span inside a long one must not pull the group's end
    // back.
    groupEnd = std::max(groupEnd, span.end);
    group.push_back(span.index);
  };
  // add marks a group only when a later span ends it, so the last group needs this.
  const auto close = [&] {
    if (group.size() > 1) {
      for (const std::uint64_t i : group) shared_[i] = true;
    }
  };
  // Most directories list their entries in the order of their data: then nothing needs keeping.
  shared_.clear();
  const bool inOrder = walk([&](const Span& span) {
    if (span.begin < lastBegin) return false;
    lastBegin = span.begin;
    shared_.push_back(false);
    add(span);
    return true;
  });
  if (inOrder) {
    close();
  } else {
    std::vector<Span> spans;
    walk([&](const Span& span) {
      spans.push_back(span);
      return true;
    });
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    // The first pass left marks and a group from part of the directory, so both start over. Each
    // span carries its index, which keeps shared_ in directory order despite the sort.
    shared_.assign(spans.size(), false);
    group.clear();
    for (const Span& span : spans) add(span);
    close();
  }
  name_.resize(65536);
  return true;
}

// Moves one entry on at each call until the end, even when it gives nothing, so the caller must
// call it once for each entry to stay in step. A null name just passes an entry by.
std::optional<std::uint64_t> ZipDirectory::Next(const char* name) {
  if (zip_ == nullptr || ended_) return std::nullopt;
  const int moved = first_ ? unzGoToFirstFile(zip_) : unzGoToNextFile(zip_);
  index_ = first_ ? 0 : index_ + 1;
  first_ = false;
  ended_ = moved != UNZ_OK;
  if (ended_ || name == nullptr || index_ >= shared_.size() || shared_[index_]) return std::nullopt;
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zip_, &info, name_.data(), static_cast<uLong>(name_.size()), nullptr, 0, nullptr, 0) !=
          UNZ_OK ||
      std::string_view(name) != std::string_view(name_.data(), info.size_filename)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(unzGetOffset64(zip_));
}

// Moves minizip's current entry, on which Next depends, so Next's walk has to be over. dataOffset
// and size are the other reading's figures.
std::optional<RawZipEntry> ZipDirectory::Raw(std::uint64_t central, std::int64_t dataOffset, std::int64_t size) {
  if (zip_ == nullptr || size < 0 || dataOffset < 0) return std::nullopt;
  if (unzSetOffset64(zip_, central) != UNZ_OK) return std::nullopt;
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return std::nullopt;
  const bool stored = info.compression_method == 0;
  if ((info.flag & 1) != 0 || (!stored && info.compression_method != Z_DEFLATED)) return std::nullopt;
  if (info.uncompressed_size != static_cast<std::uint64_t>(size)) return std::nullopt;
  if (stored && info.compressed_size != info.uncompressed_size) return std::nullopt;
  // minizip checks the local header against the central one as it opens the entry.
  int method = 0, level = 0;
  // The last argument asks for the raw data, so nothing is inflated; the entry is opened only for
  // the check and for the position of its first data byte.
  if (unzOpenCurrentFile2(zip_, &method, &level, 1) != UNZ_OK) return std::nullopt;
  const auto at = static_cast<std::uint64_t>(unzGetCurrentFileZStreamPos64(zip_));
  unzCloseCurrentFile(zip_);
  // The data must begin where the other reading has it and end inside the file: with a size of
  // 1000 and at 900, 101 packed bytes are refused. The min keeps the difference from wrapping
  // below 0.
  if (at != static_cast<std::uint64_t>(dataOffset) ||
      info.compressed_size > input_->size - std::min(input_->size, at)) {
    return std::nullopt;
  }
  RawZipEntry entry;
  entry.offset = at;
  entry.compressed = info.compressed_size;
  entry.size = info.uncompressed_size;
  entry.crc = static_cast<std::uint32_t>(info.crc);
  entry.deflated = !stored;
  return entry;
}

}  // namespace navul::adapters::detail
