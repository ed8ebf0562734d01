#pragma once
// The pairing of the two readings of a ZIP's central directory: libarchive's, which decides every
// entry, and minizip's, which tells where a file's data lies so that a worker may read it raw. A file
// is paired by identity (the same name bytes, bytes of its own, the same place and size), never by
// position alone; an entry that cannot be paired is left to libarchive.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/posix/adapters/sources/zip_entry_data.h"

namespace navul::adapters::detail {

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

  // The entries of the central directory, 0 without one minizip can read.
  std::uint64_t Entries() const;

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

}  // namespace navul::adapters::detail
