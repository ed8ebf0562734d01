#include "gzip_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace navul::adapters {

namespace {
constexpr std::size_t kInputBlock = 256 * 1024;
constexpr std::size_t kOutputBlock = 256 * 1024;
}  // namespace

GzipSource::GzipSource(int fd) : fd_(fd), in_(kInputBlock) {
  for (auto& buffer : out_) buffer.resize(kOutputBlock);
  // 16 + MAX_WBITS: a gzip wrapper. zlib's own check is off: we check, on the worker thread.
  ready_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK && inflateValidate(&z_, 0) == Z_OK;
  if (!ready_) {
    state_ = State::Corrupt;
    return;
  }
  try {
    worker_ = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    // No thread to be had: Post checks each block at once.
  }
}

GzipSource::~GzipSource() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
  if (ready_) inflateEnd(&z_);
}

bool GzipSource::LooksLikeGzip(int fd) {
  unsigned char magic[2] = {0, 0};
  return pread(fd, magic, 2, 0) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
}

bool GzipSource::Fill() {
  if (filled_ >= previousTail_.size()) {
    std::memcpy(previousTail_.data(), in_.data() + filled_ - previousTail_.size(), previousTail_.size());
  } else if (filled_ > 0) {
    std::memmove(previousTail_.data(), previousTail_.data() + filled_, previousTail_.size() - filled_);
    std::memcpy(previousTail_.data() + previousTail_.size() - filled_, in_.data(), filled_);
  }
  for (;;) {
    const ssize_t n = read(fd_, in_.data(), in_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      state_ = State::ReadError;
      return false;
    }
    filled_ = static_cast<std::size_t>(n);
    if (n == 0) {
      inputEnd_ = true;
    } else {
      z_.next_in = in_.data();
      z_.avail_in = static_cast<uInt>(n);
      consumed_ += static_cast<std::uint64_t>(n);
    }
    return true;
  }
}

// The eight bytes zlib has just read as a member's trailer: CRC-32 and length, little-endian.
void GzipSource::Trailer(std::uint32_t& crc, std::uint32_t& length) const {
  std::array<unsigned char, 8> bytes{};
  const auto used = static_cast<std::size_t>(z_.next_in - in_.data());
  const std::size_t fromHere = used < bytes.size() ? used : bytes.size();
  const std::size_t fromBefore = bytes.size() - fromHere;
  std::memcpy(bytes.data(), previousTail_.data() + previousTail_.size() - fromBefore, fromBefore);
  std::memcpy(bytes.data() + fromBefore, in_.data() + used - fromHere, fromHere);
  crc = static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24));
  length = static_cast<std::uint32_t>(bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (static_cast<std::uint32_t>(bytes[7]) << 24));
}

void GzipSource::Check(const Job& job) {
  if (job.memberEnd) {
    if (job.crc != runningCrc_ || job.length != runningLength_) mismatch_ = true;
    runningCrc_ = 0;
    runningLength_ = 0;
  } else {
    runningCrc_ = static_cast<std::uint32_t>(crc32_z(runningCrc_, job.data, job.size));
    runningLength_ += static_cast<std::uint32_t>(job.size);
  }
}

void GzipSource::Post(const Job& job) {
  if (!worker_.joinable()) {
    Check(job);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(job);
    if (job.buffer >= 0) ++pending_[static_cast<std::size_t>(job.buffer)];
  }
  changed_.notify_all();
}

void GzipSource::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    const Job job = jobs_.front();
    jobs_.pop_front();
    checking_ = true;
    lock.unlock();
    Check(job);
    lock.lock();
    checking_ = false;
    if (job.buffer >= 0) --pending_[static_cast<std::size_t>(job.buffer)];
    changed_.notify_all();
  }
}

long GzipSource::Read(const void** block) {
  current_ = 1 - current_;
  std::vector<unsigned char>& out = out_[static_cast<std::size_t>(current_)];
  *block = out.data();
  if (state_ == State::End) return 0;
  if (state_ == State::Reading && stopWhen_ != nullptr && stopWhen_->load(std::memory_order_relaxed)) {
    state_ = State::Stopped;
  }
  if (state_ != State::Reading) return -1;
  if (worker_.joinable()) {
    // The worker may still be checking what this buffer held two blocks ago.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return pending_[static_cast<std::size_t>(current_)] == 0; });
  }
  z_.next_out = out.data();
  z_.avail_out = static_cast<uInt>(out.size());
  Job end;
  bool endedHere = false;
  while (z_.avail_out == out.size()) {
    if (z_.avail_in == 0 && !inputEnd_ && !Fill()) return -1;
    if (z_.avail_in == 0 && inputEnd_) {
      if (!memberEnd_) {
        state_ = State::Truncated;
        return -1;
      }
      state_ = State::End;
      break;
    }
    if (memberEnd_) {
      // Another member follows, or padding that gzip itself would skip.
      if (z_.next_in[0] != 0x1F) {
        state_ = State::End;
        break;
      }
      inflateReset(&z_);
      memberEnd_ = false;
    }
    const int r = inflate(&z_, Z_NO_FLUSH);
    if (r == Z_STREAM_END) {
      memberEnd_ = true;
      end.memberEnd = true;
      Trailer(end.crc, end.length);
      if (z_.avail_out == out.size()) {
        Post(end);  // nothing of this member in the block
      } else {
        endedHere = true;
      }
    } else if (r != Z_OK && r != Z_BUF_ERROR) {
      state_ = State::Corrupt;
      if (z_.msg != nullptr) zlibMessage_ = z_.msg;
      return -1;
    }
  }
  const std::size_t size = out.size() - z_.avail_out;
  if (size > 0) {
    Job data;
    data.data = out.data();
    data.size = size;
    data.buffer = current_;
    Post(data);
  }
  if (endedHere) Post(end);
  return static_cast<long>(size);
}

bool GzipSource::Drain() {
  const void* block = nullptr;
  long n = 0;
  while ((n = Read(&block)) > 0) {
  }
  if (worker_.joinable()) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A member's end holds no buffer: until the worker is done with it, its verdict is not in.
    changed_.wait(lock, [this] { return jobs_.empty() && !checking_ && pending_[0] == 0 && pending_[1] == 0; });
  }
  if (mismatch_ && (state_ == State::End || state_ == State::Truncated)) {
    state_ = State::Corrupt;
    zlibMessage_ = "incorrect data check";
  }
  return state_ == State::End;
}

std::string GzipSource::message() const {
  switch (state_) {
    case State::Truncated:
      return "gzip data cut short";
    case State::Corrupt:
      return "gzip data damaged" + (zlibMessage_.empty() ? std::string() : " (" + zlibMessage_ + ")");
    case State::ReadError:
      return "cannot read the archive";
    case State::Stopped:
      return "stopped";
    default:
      return {};
  }
}

}  // namespace navul::adapters
