// prepareToKeep against the test's own children: a pidfd opened by id is
// kept only where the held directory proves that it names the held process.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "os/host/fd_handle.h"
#include "os/host/kept_processes.h"
#include "os/host/port_state.h"
#include "os/os2.h"
#include "tests/os/host/snapshot_support.h"
#include "tests/support/host_support.h"
#include "tests/support/test_directory.h"

namespace {

// The held process was reaped and its id given to a new one before the
// pidfd was opened: the pidfd names the new process, which must not be kept.
TEST(KeptProcessesTest, IdGivenToANewProcessBeforeThePidfdIsNeverKept) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: gives the id of a reaped child to a new one with clone3";
  TestDirectory dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string program = sleepCopy(dir.path, "quelpsleep");
  ASSERT_NE(program, "") << std::strerror(errno);
  Children children; // declared after the directory: they end before it goes
  const pid_t old = children.start(program);
  ASSERT_GT(old, 0);
  FdHandle directory{
      ::open(("/proc/" + std::to_string(old)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  ASSERT_TRUE(directory.valid()) << std::strerror(errno);
  const pid_t newer = giveIdToNewChild(children, old, program);
  if (newer < 0 && errno == EEXIST)
    GTEST_SKIP() << "the id was taken by another process meanwhile";
  ASSERT_EQ(newer, old) << std::strerror(errno);
  const auto pid = static_cast<std::uint32_t>(old);
  ASSERT_EQ(PortKeepKilled(1, noTimeLimit), NO_ERROR);
  EXPECT_EQ(prepareToKeep(portState().kept, pid, directory.get(), true), ERROR_INVALID_PROCID);
  EXPECT_EQ(PortForceProcess(pid), ERROR_INVALID_PROCID);
  std::uint32_t reported = 0, event = 0;
  EXPECT_EQ(PortWaitKilled(0, &reported, &event), ERROR_WAIT_NO_CHILDREN);
  PortKeepKilled(0, noTimeLimit);
  expectUntouchedThenEnd(newer);
}

} // namespace
