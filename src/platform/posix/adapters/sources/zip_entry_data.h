#pragma once
// The data of a ZIP entry read straight from the archive file and inflated here, for the entry
// workers: libdeflate for an entry that fits a small buffer, ISA-L's streaming inflate for a larger
// one, both about twice as fast as the zlib libarchive uses. Where each entry's data lies, its sizes
// and its check sum come from the pairing of the two readings of the central directory
// (zip_pairing.h); anything else is left to libarchive.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/adapters/sources/data_source.h"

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

// A raw entry as a data source: Broken (its data did not come out right) leaves the file to be read
// through libarchive, which then tells what is wrong with it.
class RawZipData final : public DataSource {
 public:
  RawZipData(RawZipReader& reader, int fd, const RawZipEntry& entry, std::function<void(std::uint64_t)> read)
      : reader_(reader), fd_(fd), entry_(entry), read_(std::move(read)) {}
  End Read(const Write& write) override;
  bool ReadElsewhere() const override { return true; }
  std::string Failure() const override { return "raw data"; }
  std::uint32_t Code() const override { return 0; }
  bool EndsTheArchive() const override { return false; }

 private:
  RawZipReader& reader_;
  int fd_;
  const RawZipEntry& entry_;
  std::function<void(std::uint64_t)> read_;
};

}  // namespace navul::adapters::detail
