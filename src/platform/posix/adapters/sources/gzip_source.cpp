#include "platform/posix/adapters/sources/gzip_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace navul::adapters {

namespace {
constexpr std::size_t kInputBlock = 256 * 1024;
// The same size inflating ahead or not, so that consumed() after each block is the same.
constexpr std::size_t kOutputBlock = 256 * 1024;
constexpr std::size_t kBlocksAhead = 16;

// In zlib's words, which the lines of a damaged archive have always used.
const char* InflateMessage(int error) {
  switch (error) {
    case ISAL_INVALID_BLOCK:
      return "invalid block type";
    case ISAL_INVALID_SYMBOL:
      return "invalid code";
    case ISAL_INVALID_LOOKBACK:
      return "invalid distance too far back";
    case ISAL_INVALID_WRAPPER:
      return "incorrect header check";
    case ISAL_UNSUPPORTED_METHOD:
      return "unknown compression method";
    case ISAL_INCORRECT_CHECKSUM:
      return "incorrect data check";
    default:
      return "invalid data";
  }
}
}  // namespace

GzipSource::GzipSource(int fd) : fd_(fd), z_(std::make_unique<inflate_state>()), in_(kInputBlock), out_(kOutputBlock) {
  isal_inflate_init(z_.get());
  // The gzip wrapper: igzip reads each member's header and checks its trailer's CRC-32 and length.
  z_->crc_flag = ISAL_GZIP;
}

GzipSource::~GzipSource() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool GzipSource::Fill() {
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
      z_->next_in = in_.data();
      z_->avail_in = static_cast<std::uint32_t>(n);
      status_.consumed += static_cast<std::uint64_t>(n);
    }
    return true;
  }
}

// The next member, from the input that follows the last one.
void GzipSource::Restart() {
  std::uint8_t* next = z_->next_in;
  const std::uint32_t avail = z_->avail_in;
  isal_inflate_reset(z_.get());
  z_->crc_flag = ISAL_GZIP;
  z_->next_in = next;
  z_->avail_in = avail;
  memberEnd_ = false;
}

long GzipSource::Inflate(std::vector<unsigned char>& out) {
  if (status_.state == State::End) return 0;
  if (status_.state == State::Reading && stopWhen_ != nullptr && stopWhen_->load(std::memory_order_relaxed)) {
    status_.state = State::Stopped;
  }
  if (status_.state != State::Reading) return -1;
  z_->next_out = out.data();
  z_->avail_out = static_cast<std::uint32_t>(out.size());
  while (z_->avail_out == out.size()) {
    if (z_->avail_in == 0 && !inputEnd_ && !memberEnd_ && !Fill()) return -1;
    if (memberEnd_) {
      if (z_->avail_in == 0 && !inputEnd_ && !Fill()) return -1;
      if (z_->avail_in == 0 && inputEnd_) {
        status_.state = State::End;
        break;
      }
      // Another member follows, or padding that gzip itself would skip.
      if (z_->next_in[0] != 0x1F) {
        status_.state = State::End;
        break;
      }
      Restart();
    }
    const std::uint32_t before = z_->avail_out;
    const int r = isal_inflate(z_.get());
    if (r != ISAL_DECOMP_OK && r != ISAL_END_INPUT && r != ISAL_OUT_OVERFLOW) {
      status_.state = State::Corrupt;
      status_.inflateMessage = InflateMessage(r);
      return -1;
    }
    if (z_->block_state == ISAL_BLOCK_FINISH) {
      memberEnd_ = true;
    } else if (z_->avail_in == 0 && inputEnd_ && z_->avail_out == before) {
      // All the input is in and nothing more came of it: the member is cut short.
      status_.state = State::Truncated;
      return -1;
    }
  }
  return static_cast<long>(out.size() - z_->avail_out);
}

void GzipSource::InflateAhead() {
  if (ahead_) return;
  ahead_ = true;
  free_.assign(kBlocksAhead, std::vector<unsigned char>(kOutputBlock));
  thread_ = std::thread([this] { InflateAll(); });
}

void GzipSource::InflateAll() {
  for (;;) {
    std::vector<unsigned char> buffer;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !free_.empty() || quit_; });
      if (quit_) return;
      buffer = std::move(free_.back());
      free_.pop_back();
    }
    Piece piece;
    piece.size = Inflate(buffer);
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

long GzipSource::Read(const void** block) {
  if (!ahead_) {
    const long n = Inflate(out_);
    shown_ = status_;
    *block = out_.data();
    return n;
  }
  *block = out_.data();
  if (finished_) return shown_.state == State::End ? 0 : -1;
  Piece piece;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // The block given last time is free again.
    if (!out_.empty()) free_.push_back(std::move(out_));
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

std::string GzipSource::message() const {
  switch (shown_.state) {
    case State::Truncated:
      return "gzip data cut short";
    case State::Corrupt:
      return "gzip data damaged" + (shown_.inflateMessage.empty() ? std::string() : " (" + shown_.inflateMessage + ")");
    case State::ReadError:
      return "cannot read the archive";
    case State::Stopped:
      return "stopped";
    default:
      return {};
  }
}

}  // namespace navul::adapters
