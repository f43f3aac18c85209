// MemoryStream: a stream whose bytes a test reads back, to stand in for a
// run's standard output or standard error.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

class MemoryStream {
public:
  MemoryStream() : file_(open_memstream(&data_, &size_)) {}
  ~MemoryStream() {
    if (file_ != nullptr)
      std::fclose(file_);
    std::free(data_);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  std::FILE* get() const { return file_; }

  // text: every byte written so far.
  std::string text() {
    std::fflush(file_);
    return data_ == nullptr ? std::string() : std::string(data_, size_);
  }

private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};
