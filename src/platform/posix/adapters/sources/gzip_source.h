#pragma once
// The decompressed bytes of a gzip file, read by ISA-L's igzip in big blocks. Ours rather than
// libarchive's gzip filter, which never looks at the check sums: we read the stream to its very end,
// even when the tar inside ends earlier, and check every member's CRC-32 and length, so that we know
// whether what was written is what the archive holds. igzip inflates about twice as fast as zlib
// here and computes the CRC-32 as it goes, at no cost worth a thread.

#include <isa-l/igzip_lib.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/adapters/sources/stream_source.h"

namespace navul::adapters {

class GzipSource final : public StreamSource {
 public:
  explicit GzipSource(int fd);  // reads fd from where it stands
  ~GzipSource() override;
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;

  // The next block of decompressed bytes: its size, 0 at the end of the last member, -1 on an error.
  // The block stays valid until the next call.
  long Read(const void** block) override;
  // From now on Read gives -1 (state Stopped) once stop is set, from any thread; nullptr for never.
  // Before InflateAhead.
  void StopWhen(const std::atomic<bool>* stop) override { stopWhen_ = stop; }
  // From now on a thread of its own inflates a few blocks ahead of Read, so that the reading thread
  // only parses. Blocks, states and consumed() are what they would be without it.
  void InflateAhead() override;

  // As of the last block Read gave.
  State state() const override { return shown_.state; }
  std::uint64_t consumed() const override { return shown_.consumed; }  // compressed bytes read so far
  std::string message() const override;

 private:
  struct Status {
    State state = State::Reading;
    std::uint64_t consumed = 0;
    std::string inflateMessage;
  };
  struct Piece {
    std::vector<unsigned char> bytes;
    long size = 0;
    Status status;
  };

  // The next block into out, as Read gives it; on the inflating thread.
  long Inflate(std::vector<unsigned char>& out);
  bool Fill();
  void Restart();
  void InflateAll();

  int fd_;
  const std::atomic<bool>* stopWhen_ = nullptr;
  std::unique_ptr<inflate_state> z_;  // big: on the heap
  bool inputEnd_ = false;
  bool memberEnd_ = false;
  Status status_;  // the inflating side's
  Status shown_;   // the reading side's
  std::vector<unsigned char> in_;
  std::vector<unsigned char> out_;

  // Inflating ahead: blocks go from free_ through the thread to ready_ and back.
  bool ahead_ = false;
  bool finished_ = false;  // the last piece was read (reading side)
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<unsigned char>> free_;  // guarded by mutex_
  std::deque<Piece> ready_;                       // guarded by mutex_
  bool quit_ = false;                             // guarded by mutex_
};

}  // namespace navul::adapters
