// SleepTest: the opening of the host tests that run copies of sleep: a
// directory of the test's own, and the copies started from it as children,
// which end before the directory goes.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/support/host_support.h"
#include "tests/support/test_directory.h"

// StartedCopy: a copy of sleep and the child that runs it (pid -1 when the
// copy or the start failed; the test has been told).
struct StartedCopy {
  std::string path;
  pid_t pid = -1;
};

class SleepTest : public testing::Test {
protected:
  void SetUp() override { ASSERT_FALSE(directory_.path.empty()); }

  // startCopy: a copy of sleep in the directory as file (a relative path
  // whose directories exist), or under a name of its own when file is
  // empty, started.
  StartedCopy startCopy(const std::string& file = "") {
    StartedCopy copy;
    copy.path = sleepCopy(directory_.path, file);
    if (copy.path.empty()) {
      ADD_FAILURE() << "no copy of sleep as '" << file << "': " << std::strerror(errno);
      return copy;
    }
    copy.pid = children_.start(copy.path);
    EXPECT_GT(copy.pid, 0) << copy.path << ": " << std::strerror(errno);
    return copy;
  }

  void expectTerminated(pid_t pid) {
    EXPECT_TRUE(children_.terminatedBySigterm(pid)) << "process " << pid << " was not terminated";
  }

  TestDirectory directory_;
  Children children_; // declared after the directory: they end before it goes
};
