// The output check on a stream whose writes fail with one errno after
// another, as a disk that fills and then a reader that goes away.
#include "process/output_check.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "os/output_error.h"
#include "process/run_state.h"

namespace {

// FailingStream: every write fails, with the errnos in turn and the last
// one from then on.
class FailingStream {
public:
  explicit FailingStream(std::vector<int> errors) : errors_(std::move(errors)) {
    const cookie_io_functions_t io{nullptr, write, nullptr, nullptr};
    file_ = fopencookie(this, "w", io);
  }
  ~FailingStream() {
    if (file_ != nullptr) {
      errors_ = {0}; // a close that writes the buffer out succeeds
      std::fclose(file_);
    }
  }
  FailingStream(const FailingStream&) = delete;
  FailingStream& operator=(const FailingStream&) = delete;

  std::FILE* get() const { return file_; }
  std::size_t writes = 0; // attempted

private:
  static ssize_t write(void* cookie, const char*, std::size_t size) {
    auto& self = *static_cast<FailingStream*>(cookie);
    const int error = self.errors_[std::min(self.writes++, self.errors_.size() - 1)];
    if (error == 0)
      return static_cast<ssize_t>(size);
    errno = error;
    return -1;
  }
  std::vector<int> errors_;
  std::FILE* file_ = nullptr;
};

// The first failure's code is the run's, whatever fails after it.
TEST(OutputCheck, FirstFailureKeepsItsCode) {
  FailingStream stream({ENOSPC, EPIPE});
  ASSERT_NE(stream.get(), nullptr);
  RunState run;
  run.out = stream.get();
  std::fputs("Killed:    12:C:\\OS2\\CMD.EXE\n", run.out);
  EXPECT_EQ(flushOutput(run), Result::Failed);
  EXPECT_EQ(run.outputError, ERROR_DISK_FULL);
  std::fputs("Killed:    21:D:\\APPS\\CMD.EXE\n", run.out);
  EXPECT_EQ(flushOutput(run), Result::Failed);
  EXPECT_EQ(stream.writes, 2u) << "the later failure was never met";
  EXPECT_TRUE(outputFailed(run));
  EXPECT_EQ(run.outputError, ERROR_DISK_FULL);
}

} // namespace
