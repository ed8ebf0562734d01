#pragma once
// The decompressed bytes of a gzip file, read by ISA-L's igzip in big blocks. Ours rather than
// libarchive's gzip filter, which never looks at the check sums: we read the stream to its very end,
// even when the tar inside ends earlier, and check every member's CRC-32 and length, so that we know
// whether what was written is what the archive holds. igzip inflates about twice as fast as zlib
// here and computes the CRC-32 as it goes, at no cost worth a thread.

#include <isa-l/igzip_lib.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace navul::adapters {

class GzipSource {
 public:
  enum class State { Reading, End, Truncated, Corrupt, ReadError, Stopped };

  explicit GzipSource(int fd);  // reads fd from where it stands
  ~GzipSource();
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;

  // True when the file begins with the gzip magic bytes; reads nothing else.
  static bool LooksLikeGzip(int fd);

  // The next block of decompressed bytes: its size, 0 at the end of the last member, -1 on an error.
  // The block stays valid until the next call.
  long Read(const void** block);
  // Reads on to the end; true when all of the stream was sound.
  bool Drain();
  // From now on Read gives -1 (state Stopped) once stop is set, from any thread; nullptr for never.
  void StopWhen(const std::atomic<bool>* stop) { stopWhen_ = stop; }

  State state() const { return state_; }
  std::uint64_t consumed() const { return consumed_; }  // compressed bytes read so far
  std::string message() const;

 private:
  bool Fill();
  void Restart();

  int fd_;
  const std::atomic<bool>* stopWhen_ = nullptr;
  std::unique_ptr<inflate_state> z_;  // big: on the heap
  bool inputEnd_ = false;
  bool memberEnd_ = false;
  State state_ = State::Reading;
  std::string inflateMessage_;
  std::uint64_t consumed_ = 0;
  std::vector<unsigned char> in_;
  std::vector<unsigned char> out_;
};

}  // namespace navul::adapters
