#pragma once
// The data of a ZIP entry read straight from the archive file and inflated here, for the entry
// workers: libdeflate for an entry that fits a small buffer, ISA-L's streaming inflate for a larger
// one, both about twice as fast as the zlib libarchive uses. Where each entry's data lies, its sizes
// and its check sum come from minizip's reading of the central directory, taken only where it
// agrees with libarchive's reading of the same entry; anything else is left to libarchive.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct libdeflate_decompressor;
struct inflate_state;

namespace navul::adapters::detail {

// An entry's data as it lies in the archive file.
struct RawZipEntry {
  std::uint64_t offset = 0;      // of its first byte
  std::uint64_t compressed = 0;  // bytes in the archive
  std::uint64_t size = 0;        // bytes once inflated
  std::uint32_t crc = 0;
  bool deflated = false;  // else stored
};

// The central directory through minizip. The calling thread walks it alongside libarchive's
// seekable reading, entry for entry, which costs little; each worker, with a directory of its own,
// looks closer at the entries of its files.
class ZipDirectory {
 public:
  ZipDirectory(int fd, std::uint64_t size);
  ~ZipDirectory();
  ZipDirectory(const ZipDirectory&) = delete;
  ZipDirectory& operator=(const ZipDirectory&) = delete;

  // Looks at the whole central directory once, before the first Next(): entries whose headers or
  // data share bytes with another entry's (one local header hidden in another's extra field, data
  // that two entries claim) are never read raw, since which entry libarchive's reading holds there
  // cannot be told. False when there is no directory minizip can read.
  bool Survey();

  // Where the next entry stands in the central directory, when libarchive's entry at the same
  // place of its reading, named name (its bytes as the header holds them), is that same entry: the
  // same name, and bytes of its own. None past the last, without a directory minizip can read, or
  // where the two readings part.
  std::optional<std::uint64_t> Next(const char* name);

  // The raw data of the entry at central, where libarchive found the data of the same entry at
  // dataOffset with size bytes inflated: only if minizip has its data there too, the same size, a
  // local header that agrees with the central one, no encryption, and it is stored or deflated.
  std::optional<RawZipEntry> Raw(std::uint64_t central, std::int64_t dataOffset, std::int64_t size);

  struct Input;

 private:
  std::unique_ptr<Input> input_;
  void* zip_ = nullptr;
  bool first_ = true;
  bool ended_ = false;
  std::uint64_t index_ = 0;   // of the entry Next() stands at
  std::vector<bool> shared_;  // by index: bytes shared with another entry
  std::vector<char> name_;    // the entry's name, as minizip reads it
};

// One worker's reading and inflating of raw entries; not shared between threads.
class RawZipReader {
 public:
  RawZipReader();
  ~RawZipReader();
  RawZipReader(const RawZipReader&) = delete;
  RawZipReader& operator=(const RawZipReader&) = delete;

  using Write = std::function<bool(const void* block, std::size_t size)>;
  enum class End { Done, Broken, Stopped };

  // Gives the entry's data from fd block by block to write, which may say stop; Broken when it
  // cannot be read or does not come out as the central directory says (size, check sum, its
  // compressed bytes used exactly). read grows by the compressed bytes as they are taken.
  End Read(int fd, const RawZipEntry& entry, const Write& write, const std::function<void(std::uint64_t)>& read);

 private:
  End Stored(int fd, const RawZipEntry& entry, const Write& write, const std::function<void(std::uint64_t)>& read);
  End Whole(int fd, const RawZipEntry& entry, const Write& write);
  End Streamed(int fd, const RawZipEntry& entry, const Write& write, const std::function<void(std::uint64_t)>& read);

  libdeflate_decompressor* whole_ = nullptr;
  std::unique_ptr<inflate_state> stream_;
  std::vector<unsigned char> in_;
  std::vector<unsigned char> out_;
};

}  // namespace navul::adapters::detail
