#pragma once
// A regular file's data, wherever it comes from: libarchive's stream of the entry, or an entry of a
// ZIP read raw and inflated here. The file writer takes it block by block.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace navul::adapters::detail {

class DataSource {
 public:
  // A block of the file at offset; false stops the reading.
  using Write = std::function<bool(const void* block, std::size_t size, std::int64_t offset)>;
  enum class End { Done, Broken, Stopped };

  virtual ~DataSource() = default;
  // The data, in order, into write; Broken when it cannot be read or does not come out right,
  // Stopped when write said stop.
  virtual End Read(const Write& write) = 0;

  // After Broken. Whether another source can still give this file, which then tells what is wrong
  // with it: nothing of the failure is counted.
  virtual bool ReadElsewhere() const { return false; }
  // What was wrong, its code, and whether no later entry can be read either.
  virtual std::string Failure() const = 0;
  virtual std::uint32_t Code() const = 0;
  virtual bool EndsTheArchive() const = 0;
};

}  // namespace navul::adapters::detail
