// DosKillProcess against the test's own children: the process of the
// snapshot is signalled, and nothing else ever is.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "host_test_support.h"
#include "os/os2.h"

namespace {

struct KillProcessTest : testing::Test {
  void SetUp() override {
    program = dir.path + "/quelpsleep";
    copySleep(program);
  }
  TempDir dir;
  std::string program;
};

bool inSnapshot(pid_t pid) {
  return findRecord(takeSnapshot(), static_cast<std::uint32_t>(pid)) != nullptr;
}

TEST_F(KillProcessTest, SignalsTheChildOfTheSnapshotWithSigterm) {
  SleepChild child(program);
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(inSnapshot(child.pid));
  EXPECT_EQ(DosKillProcess(DKP_PROCESS, static_cast<std::uint32_t>(child.pid)), NO_ERROR);
  const int status = child.reap();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST_F(KillProcessTest, RefusesIdsTheSnapshotDoesNotHold) {
  ASSERT_FALSE(takeSnapshot().empty());
  SleepChild child(program); // started after the snapshot
  ASSERT_GT(child.pid, 0);
  EXPECT_EQ(DosKillProcess(DKP_PROCESS, static_cast<std::uint32_t>(child.pid)),
            ERROR_INVALID_PROCID);
  // Ids that kill(2) would take for a process group or for every process.
  for (const std::uint32_t pid : {0u, std::uint32_t{INT_MAX} + 1, UINT32_MAX})
    EXPECT_EQ(DosKillProcess(DKP_PROCESS, pid), ERROR_INVALID_PROCID) << pid;
  EXPECT_TRUE(child.running());
}

TEST_F(KillProcessTest, OtherActionsAreRefused) {
  SleepChild child(program);
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(inSnapshot(child.pid));
  for (const std::uint32_t action : {0u, 2u, 3u})
    EXPECT_EQ(DosKillProcess(action, static_cast<std::uint32_t>(child.pid)),
              ERROR_INVALID_PARAMETER)
        << action;
  EXPECT_TRUE(child.running());
}

TEST_F(KillProcessTest, ReapedChildIsNoSuchProcess) {
  SleepChild child(program);
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(inSnapshot(child.pid));
  ::kill(child.pid, SIGKILL);
  child.reap();
  EXPECT_EQ(DosKillProcess(DKP_PROCESS, static_cast<std::uint32_t>(child.pid)),
            ERROR_INVALID_PROCID);
}

TEST_F(KillProcessTest, IdGivenToANewerProcessIsRefused) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: gives the id of a reaped child to a new one with clone3";
  SleepChild old(program);
  ASSERT_GT(old.pid, 0);
  ASSERT_TRUE(inSnapshot(old.pid));
  expectReusedIdRefused(old, program);
}

TEST_F(KillProcessTest, AnotherUsersProcessIsAccessDenied) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: a child turned into user nobody (65534) tries to kill a root "
                    "process";
  SleepChild target(program);
  ASSERT_GT(target.pid, 0);
  struct Outcome {
    APIRET rc;
    bool found;
    char moduleName[CCHMAXPATH];
  };
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t attacker = ::fork();
  ASSERT_GE(attacker, 0);
  if (attacker == 0) {
    Outcome outcome{APIRET{~0u}, false, {}};
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      const std::vector<SnapshotRecord> records = takeSnapshot();
      if (const SnapshotRecord* record =
              findRecord(records, static_cast<std::uint32_t>(target.pid))) {
        outcome.found = true;
        std::strncpy(outcome.moduleName, record->moduleName.c_str(), CCHMAXPATH - 1);
        outcome.rc = DosKillProcess(DKP_PROCESS, static_cast<std::uint32_t>(target.pid));
      }
    }
    const bool sent = ::write(channel[1], &outcome, sizeof outcome) == sizeof outcome;
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  Outcome outcome{};
  const ssize_t got = ::read(channel[0], &outcome, sizeof outcome);
  ::close(channel[0]);
  ::waitpid(attacker, nullptr, 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof outcome));
  ASSERT_TRUE(outcome.found);
  EXPECT_EQ(outcome.rc, ERROR_ACCESS_DENIED);
  // The exe link of another user's process is closed to it: the short name.
  EXPECT_STREQ(outcome.moduleName, "quelpsleep");
  EXPECT_TRUE(target.running());
}

} // namespace
