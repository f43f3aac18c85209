// FdHandle: owns one file descriptor and closes it when it goes.
#pragma once

#include <unistd.h>

class FdHandle {
public:
  explicit FdHandle(int fd = -1) : fd_(fd) {}
  FdHandle(const FdHandle&) = delete;
  FdHandle& operator=(const FdHandle&) = delete;
  FdHandle(FdHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FdHandle& operator=(FdHandle&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~FdHandle() { reset(); }

  int get() const { return fd_; }         // the descriptor, -1 for none
  bool valid() const { return fd_ >= 0; } // a descriptor is held
  int release() {                         // gives up the descriptor unclosed
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() { // closes the descriptor held, if any
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_;
};
