#pragma once
// A StreamSource over a decoder that turns input bytes into output bytes step by step (xz, bzip2,
// zstd): the reading of the file, the end and damage states, stopping, and decoding ahead on a
// thread of its own are the same for each.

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

class Decoder {
 public:
  enum class Step { Going, End, Truncated, Corrupt, CheckFailed, NoMemory };
  virtual ~Decoder() = default;
  // Decodes from in (size bytes left, inputEnd when no more follow) into out; moves both on.
  virtual Step Run(const std::uint8_t*& in, std::size_t& inLeft, bool inputEnd, std::uint8_t*& out,
                   std::size_t& outLeft) = 0;
  // What the last step that failed found, in the library's words.
  virtual std::string what() const = 0;
  virtual const char* format() const = 0;  // "xz", "bzip2", ...
};

class BlockSource final : public StreamSource {
 public:
  BlockSource(int fd, std::unique_ptr<Decoder> decoder);
  ~BlockSource() override;
  BlockSource(const BlockSource&) = delete;
  BlockSource& operator=(const BlockSource&) = delete;

  long Read(const void** block) override;
  void StopWhen(const std::atomic<bool>* stop) override { stopWhen_ = stop; }
  void InflateAhead() override;
  State state() const override { return shown_.state; }
  std::uint64_t consumed() const override { return shown_.consumed; }
  std::string message() const override;

 private:
  struct Status {
    State state = State::Reading;
    std::uint64_t consumed = 0;
    std::string what;
    bool checkFailed = false;
    bool noMemory = false;
  };
  struct Piece {
    std::vector<std::uint8_t> bytes;
    long size = 0;
    Status status;
  };

  long Decode(std::vector<std::uint8_t>& out);
  bool Fill();
  void DecodeAll();

  int fd_;
  std::unique_ptr<Decoder> decoder_;
  const std::atomic<bool>* stopWhen_ = nullptr;
  std::vector<std::uint8_t> in_;
  const std::uint8_t* next_ = nullptr;
  std::size_t avail_ = 0;
  bool inputEnd_ = false;
  Status status_;  // the decoding side's
  Status shown_;   // the reading side's
  std::vector<std::uint8_t> out_;

  bool ahead_ = false;
  bool finished_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<std::uint8_t>> free_;  // guarded by mutex_
  std::deque<Piece> ready_;                      // guarded by mutex_
  bool quit_ = false;                            // guarded by mutex_
};

}  // namespace navul::adapters
