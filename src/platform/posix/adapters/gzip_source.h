#pragma once
// The decompressed bytes of a gzip file, read by zlib in big blocks. Ours rather than libarchive's
// gzip filter, which never looks at the check sums: we read the stream to its very end, even when
// the tar inside ends earlier, and check every member's CRC-32 and length, so that we know whether
// what was written is what the archive holds. The CRC-32 is computed on a second thread while zlib
// inflates the next block, which keeps the check off the time an extraction takes.

#include <zlib.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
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
  // Reads on to the end and waits for every check; true when all of the stream was sound.
  bool Drain();
  // From now on Read gives -1 (state Stopped) once stop is set, from any thread; nullptr for never.
  void StopWhen(const std::atomic<bool>* stop) { stopWhen_ = stop; }

  State state() const { return state_; }
  std::uint64_t consumed() const { return consumed_; }  // compressed bytes read so far
  std::string message() const;

 private:
  struct Job {
    const unsigned char* data = nullptr;  // a block to add to the running CRC-32, or
    std::size_t size = 0;
    bool memberEnd = false;  // the end of a member, with its trailer's CRC-32 and length
    std::uint32_t crc = 0;
    std::uint32_t length = 0;
    int buffer = -1;  // the output buffer the block lies in
  };

  bool Fill();
  void Trailer(std::uint32_t& crc, std::uint32_t& length) const;
  void Post(const Job& job);
  void Check(const Job& job);
  void Work();

  int fd_;
  const std::atomic<bool>* stopWhen_ = nullptr;
  z_stream z_{};
  bool ready_ = false;
  bool inputEnd_ = false;
  bool memberEnd_ = false;
  State state_ = State::Reading;
  std::string zlibMessage_;
  std::uint64_t consumed_ = 0;
  std::vector<unsigned char> in_;
  std::size_t filled_ = 0;                    // bytes of in_ that hold input
  std::array<unsigned char, 8> previousTail_{};  // the last bytes of the input block before
  std::array<std::vector<unsigned char>, 2> out_;
  int current_ = 0;  // the output buffer of the last block

  // The check, on the worker thread.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::array<int, 2> pending_{};  // blocks of each buffer not yet checked
  bool stop_ = false;
  bool checking_ = false;  // the worker holds a job
  bool mismatch_ = false;
  std::uint32_t runningCrc_ = 0;
  std::uint32_t runningLength_ = 0;
  std::thread worker_;
};

}  // namespace navul::adapters
