#pragma once
// An open file descriptor that closes with its owner, and the read and write loops every caller
// shares: whole blocks at an offset, through EINTR.

#include <errno.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace navul {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and tells whether the close succeeded: a delayed write error shows here.
  bool close() { return ::close(release()) == 0; }

 private:
  int fd_;
};

// Reads exactly size bytes at offset without moving the file's own offset; false at the end of the
// file (errno 0) or on an error (errno set).
inline bool ReadFullyAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
  auto* at = static_cast<unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = pread(fd, at, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = 0;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// Writes all of size bytes at offset; false with errno set.
inline bool WriteFullyAt(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  const auto* at = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = pwrite(fd, at, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace navul
