/*
 * Inflates gzip data from a descriptor it neither opens nor closes, block by block, into one
 * output buffer that each Read overwrites. Read pulls compressed input through Fill when the
 * inflater has used up the last block, and Restart sets the inflater up for a further member
 * behind a finished one. The state leaves Reading once and for all, at the end or at the first
 * failure, and later Reads then give 0 or -1 without touching the input.
 */
#include "gzip_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace navul::adapters {

namespace {
constexpr std::size_t kInputBlock = 256 * 1024;
constexpr std::size_t kOutputBlock = 256 * 1024;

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
      // Attempt looks for "data check" in the message of its source to choose kFileCrc over
      // kBroken, so these words matter.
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

GzipSource::~GzipSource() = default;

bool GzipSource::LooksLikeGzip(int fd) {
  // pread leaves the descriptor's position alone, so a later reader still starts where it stood.
  unsigned char magic[2] = {0, 0};
  return pread(fd, magic, 2, 0) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
}

// Call only when avail_in is 0, as the read overwrites in_ from its start. End of input also
// returns true and shows only in inputEnd_; false means a failed read.
bool GzipSource::Fill() {
  for (;;) {
    const ssize_t n = read(fd_, in_.data(), in_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      state_ = State::ReadError;
      return false;
    }
    if (n == 0) {
      inputEnd_ = true;
    } else {
      z_->next_in = in_.data();
      z_->avail_in = static_cast<std::uint32_t>(n);
      consumed_ += static_cast<std::uint64_t>(n);
    }
    return true;
  }
}

// The next member, from the input that follows the last one.
void GzipSource::Restart() {
  // Bytes already read past the last trailer belong to the next member, so they are carried across
  // the reset.
  std::uint8_t* next = z_->next_in;
  const std::uint32_t avail = z_->avail_in;
  isal_inflate_reset(z_.get());
  z_->crc_flag = ISAL_GZIP;
  z_->next_in = next;
  z_->avail_in = avail;
  memberEnd_ = false;
}

long GzipSource::Read(const void** block) {
  *block = out_.data();
  if (state_ == State::End) return 0;
  if (state_ == State::Reading && stopWhen_ != nullptr && stopWhen_->load(std::memory_order_relaxed)) {
    state_ = State::Stopped;
  }
  if (state_ != State::Reading) return -1;
  z_->next_out = out_.data();
  z_->avail_out = static_cast<std::uint32_t>(out_.size());
  // Goes on until at least one byte is out, because 0 would tell the caller that the stream had
  // ended; an empty member yields nothing. Two members of 10 and 20 bytes in one input block come
  // out as Reads of 10 and 20.
  while (z_->avail_out == out_.size()) {
    if (z_->avail_in == 0 && !inputEnd_ && !memberEnd_ && !Fill()) return -1;
    if (memberEnd_) {
      if (z_->avail_in == 0 && !inputEnd_ && !Fill()) return -1;
      if (z_->avail_in == 0 && inputEnd_) {
        state_ = State::End;
        break;
      }
      // Another member follows, or padding that gzip itself would skip.
      if (z_->next_in[0] != 0x1F) {
        state_ = State::End;
        break;
      }
      Restart();
    }
    const std::uint32_t before = z_->avail_out;
    const int r = isal_inflate(z_.get());
    if (r != ISAL_DECOMP_OK && r != ISAL_END_INPUT && r != ISAL_OUT_OVERFLOW) {
      state_ = State::Corrupt;
      inflateMessage_ = InflateMessage(r);
      return -1;
    }
    if (z_->block_state == ISAL_BLOCK_FINISH) {
      memberEnd_ = true;
    } else if (z_->avail_in == 0 && inputEnd_ && z_->avail_out == before) {
      // All the input is in and nothing more came of it: the member is cut short.
      state_ = State::Truncated;
      return -1;
    }
  }
  return static_cast<long>(out_.size() - z_->avail_out);
}

bool GzipSource::Drain() {
  const void* block = nullptr;
  while (Read(&block) > 0) {
  }
  return state_ == State::End;
}

std::string GzipSource::message() const {
  switch (state_) {
    case State::Truncated:
      return "gzip data cut short";
    case State::Corrupt:
      return "gzip data damaged" + (inflateMessage_.empty() ? std::string() : " (" + inflateMessage_ + ")");
    case State::ReadError:
      return "cannot read the archive";
    case State::Stopped:
      return "stopped";
    default:
      return {};
  }
}

}  // namespace navul::adapters
