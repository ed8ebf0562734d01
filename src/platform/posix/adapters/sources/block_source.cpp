/*
 * Gives the decompressed bytes of a descriptor block by block: Read hands out what Decode makes,
 * and Decode has Fill fetch input whenever the decoder has used up the last. Without InflateAhead
 * all of this runs on the calling thread. With it, DecodeAll runs on a thread of its own and
 * buffers circle through free_ and ready_ under mutex_. The decoding side writes status_, the
 * reader sees shown_, and a copy travels with each block.
 */
#include "platform/posix/adapters/sources/block_source.h"

#include <unistd.h>

#include <cerrno>

namespace navul::adapters {

namespace {
constexpr std::size_t kInputBlock = 256 * 1024;
// The same size decoding ahead or not, so that consumed() after each block is the same.
constexpr std::size_t kOutputBlock = 256 * 1024;
constexpr std::size_t kBlocksAhead = 16;
}  // namespace

// The descriptor is read but not closed here, so the caller keeps it open for as long as this
// object decodes.
BlockSource::BlockSource(int fd, std::unique_ptr<Decoder> decoder)
    : fd_(fd), decoder_(std::move(decoder)), in_(kInputBlock), out_(kOutputBlock) {}

BlockSource::~BlockSource() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  // quit_ is looked at only between blocks, so this waits for a block being decoded. A thread that
  // has already returned must still be joined.
  thread_.join();
}

// True at the end of the input too. Decode calls this only when avail_ is 0, so overwriting in_
// loses nothing.
bool BlockSource::Fill() {
  for (;;) {
    const ssize_t n = read(fd_, in_.data(), in_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      status_.state = State::ReadError;
      return false;
    }
    if (n == 0) {
      inputEnd_ = true;
    } else {
      next_ = in_.data();
      avail_ = static_cast<std::size_t>(n);
      status_.consumed += static_cast<std::uint64_t>(n);
    }
    return true;
  }
}

long BlockSource::Decode(std::vector<std::uint8_t>& out) {
  if (status_.state == State::End) return 0;
  // Looked at once a block. The state then stays Stopped, so later calls give -1 as well.
  if (status_.state == State::Reading && stopWhen_ != nullptr && stopWhen_->load(std::memory_order_relaxed)) {
    status_.state = State::Stopped;
  }
  if (status_.state != State::Reading) return -1;
  std::uint8_t* next = out.data();
  std::size_t left = out.size();
  // A block is full, or the last one.
  while (left > 0) {
    if (avail_ == 0 && !inputEnd_ && !Fill()) return -1;
    const Decoder::Step step = decoder_->Run(next_, avail_, inputEnd_, next, left);
    if (step == Decoder::Step::Going) continue;
    if (step == Decoder::Step::End) {
      // The partial block is still returned; the next call gives 0.
      status_.state = State::End;
      break;
    }
    status_.state = step == Decoder::Step::Truncated ? State::Truncated : State::Corrupt;
    status_.checkFailed = step == Decoder::Step::CheckFailed;
    status_.noMemory = step == Decoder::Step::NoMemory;
    status_.what = decoder_->what();
    // What came before the damage is not given: nothing of a damaged stream is used.
    return -1;
  }
  return static_cast<long>(out.size() - left);
}

void BlockSource::InflateAhead() {
  if (ahead_) return;
  ahead_ = true;
  // The first Read adds the constructor's out_ to these, so 17 buffers circulate: 4.25 MiB.
  free_.assign(kBlocksAhead, std::vector<std::uint8_t>(kOutputBlock));
  thread_ = std::thread([this] { DecodeAll(); });
}

void BlockSource::DecodeAll() {
  for (;;) {
    std::vector<std::uint8_t> buffer;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !free_.empty() || quit_; });
      if (quit_) return;
      buffer = std::move(free_.back());
      free_.pop_back();
    }
    Piece piece;
    piece.size = Decode(buffer);
    // Copied with the block, so that consumed() does not run ahead of what the reader has been
    // given.
    piece.status = status_;
    piece.bytes = std::move(buffer);
    const bool last = piece.size <= 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ready_.push_back(std::move(piece));
    }
    changed_.notify_all();
    if (last) return;
  }
}

long BlockSource::Read(const void** block) {
  if (!ahead_) {
    const long n = Decode(out_);
    shown_ = status_;
    *block = out_.data();
    return n;
  }
  *block = out_.data();
  // The thread has ended after its last piece; waiting for another would never return.
  if (finished_) return shown_.state == State::End ? 0 : -1;
  Piece piece;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // The block given last time is free again.
    if (!out_.empty()) free_.push_back(std::move(out_));
    // Wakes the decoder, which may be waiting for the very buffer just given back.
    changed_.notify_all();
    changed_.wait(lock, [&] { return !ready_.empty(); });
    piece = std::move(ready_.front());
    ready_.pop_front();
  }
  shown_ = std::move(piece.status);
  out_ = std::move(piece.bytes);
  *block = out_.data();
  if (piece.size <= 0) finished_ = true;
  return piece.size;
}

// CodeForReadError looks for these words, such as "bzip2 data", so a change here can change the
// result code.
std::string BlockSource::message() const {
  const std::string format = decoder_->format();
  const std::string what = shown_.what.empty() ? std::string() : " (" + shown_.what + ")";
  switch (shown_.state) {
    case State::Truncated:
      return format + " data cut short";
    case State::Corrupt:
      if (shown_.checkFailed) return format + " data check failed" + what;
      if (shown_.noMemory) return format + " data needs too much memory" + what;
      return format + " data damaged" + what;
    case State::ReadError:
      return "cannot read the archive";
    case State::Stopped:
      return "stopped";
    default:
      return {};
  }
}

}  // namespace navul::adapters
