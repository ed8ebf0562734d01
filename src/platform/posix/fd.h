#pragma once
// An open file descriptor that closes with its owner.

#include <unistd.h>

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

}  // namespace navul
