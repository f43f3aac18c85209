// PortHoldProcess and DosKillProcess against the test's own children: the
// process the snapshot listed is held and signalled, and nothing else ever
// is, whatever happens to its id in between.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "os/host/port_state.h"
#include "os/os2.h"
#include "tests/os/host/clone_child.h"
#include "tests/os/host/snapshot_support.h"
#include "tests/support/host_support.h"
#include "tests/support/test_directory.h"

namespace {

struct KillProcessTest : testing::Test {
  void SetUp() override {
    ASSERT_FALSE(dir.path.empty());
    program = sleepCopy(dir.path, "quelpsleep");
    ASSERT_NE(program, "") << std::strerror(errno);
    other = sleepCopy(dir.path, "quelpother");
    ASSERT_NE(other, "") << std::strerror(errno);
  }
  void TearDown() override { PortReleaseProcess(); }
  TestDirectory dir;
  Children children; // declared after the directory: they end before it goes
  std::string program, other;
};

std::uint32_t id(pid_t pid) {
  return static_cast<std::uint32_t>(pid);
}

// The same program under the reused id is a row of the contract suite.
TEST_F(KillProcessTest, IdGivenToANewProcessIsNeverSignalled) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: gives the id of a reaped child to a new one with clone3";
  struct Row {
    bool holdFirst;   // held before the id changed hands
    bool sameProgram; // the new process runs the same executable
    const char* label;
  };
  constexpr Row rows[] = {
      {true, false, "held, then reused by another program"},
      {false, false, "reused by another program before the hold"},
      // The new process runs what the snapshot named: only its /proc entry,
      // made anew for it, tells it apart.
      {false, true, "reused by the same program before the hold"},
  };
  // Each read by a pass over /proc and by a snapshot of its id alone.
  for (const std::uint32_t scope : {0u, PSF_SCOPE})
    for (const Row& row : rows) {
      const pid_t old = children.start(program);
      ASSERT_GT(old, 0);
      const auto records = takeSnapshot(PSF_MODULES | scope, {id(old)});
      if (row.holdFirst) {
        ASSERT_EQ(holdFromSnapshot(records, old), NO_ERROR);
      }
      const pid_t newer = giveIdToNewChild(children, old, row.sameProgram ? program : other);
      if (newer < 0 && errno == EEXIST)
        GTEST_SKIP() << "the id was taken by another process meanwhile";
      ASSERT_EQ(newer, old) << std::strerror(errno);
      ASSERT_TRUE(waitUntilExec(newer, row.sameProgram ? program : other));
      if (!row.holdFirst) {
        EXPECT_EQ(holdFromSnapshot(records, old), ERROR_INVALID_PROCID) << row.label << scope;
      }
      EXPECT_EQ(DosKillProcess(DKP_PROCESS, id(old)), ERROR_INVALID_PROCID) << row.label << scope;
      expectUntouchedThenEnd(newer);
    }
}

// startTick: field 22 of the process's stat line; 0 when it cannot be read.
std::uint64_t startTick(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(file, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int number = 3; number < 22 && fields >> field; ++number) {
  }
  std::uint64_t ticks = 0;
  fields >> ticks;
  return ticks;
}

// A process started in the very tick in which the snapshot began may have
// started after the snapshot read the id: a new /proc entry of such a
// process is another process, not the old one's entry made anew. The pass
// is said to begin in the tick the new process started in, and in the one
// after, rather than waiting for the two to meet.
TEST_F(KillProcessTest, IdGivenToANewProcessInTheSnapshotsFirstTickIsNeverSignalled) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: gives the id of a reaped child to a new one with clone3";
  // Each read by a pass over /proc and by a snapshot of its id alone.
  for (const std::uint32_t scope : {0u, PSF_SCOPE}) {
    SCOPED_TRACE(scope != 0 ? "scoped" : "whole");
    const pid_t old = children.start(program);
    ASSERT_GT(old, 0);
    ASSERT_TRUE(waitUntilExec(old, program));
    const auto records = takeSnapshot(PSF_MODULES | scope, {id(old)});
    const pid_t newer = giveIdToNewChild(children, old, program);
    if (newer < 0 && errno == EEXIST)
      GTEST_SKIP() << "the id was taken by another process meanwhile";
    ASSERT_EQ(newer, old) << std::strerror(errno);
    ASSERT_TRUE(waitUntilExec(newer, program));
    const std::uint64_t started = startTick(newer);
    ASSERT_NE(started, 0u);
    SnapshotState& state = portState().snapshot;
    state.beginTick = started;
    EXPECT_EQ(holdFromSnapshot(records, old), ERROR_INVALID_PROCID);
    EXPECT_EQ(DosKillProcess(DKP_PROCESS, id(old)), ERROR_INVALID_PROCID);
    // A tick later, the rule takes it for the process the pass read: the
    // refusal above is the tick's, not another check's.
    state.beginTick = started + 1;
    EXPECT_EQ(holdFromSnapshot(records, old), NO_ERROR);
    PortReleaseProcess();
    expectUntouchedThenEnd(newer);
  }
}

TEST_F(KillProcessTest, HoldsAndKillsWithFewDescriptorsLeft) {
  const pid_t child = children.start(program);
  ASSERT_GT(child, 0);
  const auto records = takeSnapshot(PSF_MODULES);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Every descriptor above the lowest free one is out of reach: the hold
  // needs just one.
  const rlimit tight = descriptorsFree(saved, 1);
  ASSERT_NE(tight.rlim_cur, RLIM_INFINITY);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const APIRET held = holdFromSnapshot(records, child);
  const APIRET killed = DosKillProcess(DKP_PROCESS, id(child));
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(held, NO_ERROR);
  EXPECT_EQ(killed, NO_ERROR);
  const int status = children.waitEnd(child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

// A process known by its short name alone (a zombie: its exe link cannot be
// read) whose hold finds no descriptor for its stat line is short of a
// descriptor (4, so that a waiting run waits a turn), not another process.
TEST_F(KillProcessTest, ShortNameHoldShortOfDescriptorsIsNoOtherProcess) {
  const pid_t child = children.start(program);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  const auto records = takeSnapshot(PSF_MODULES);
  const ListedProcess* record = findListed(records, id(child));
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->moduleName.find('\\'), std::string::npos) << "not its short name";
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Room for the directory alone.
  const rlimit tight = descriptorsFree(saved);
  ASSERT_NE(tight.rlim_cur, RLIM_INFINITY);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const APIRET held = PortHoldProcess(record->pid, record->moduleName.c_str());
  ::setrlimit(RLIMIT_NOFILE, &saved);
  PortReleaseProcess();
  EXPECT_EQ(held, ERROR_TOO_MANY_OPEN_FILES);
  EXPECT_EQ(PortHoldProcess(record->pid, record->moduleName.c_str()), NO_ERROR);
  PortReleaseProcess();
}

// Outcome: what a child of the test saw, sent back through a pipe.
struct Outcome {
  bool ran;
  APIRET hold;
  APIRET kill;
  char moduleName[CCHMAXPATH];
};

// inChild: runs body in a forked child and returns what it reported.
template <typename Report = Outcome, typename Body> Report inChild(Body body) {
  int channel[2];
  if (::pipe(channel) != 0)
    return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    Report outcome{};
    body(outcome);
    const bool sent = ::write(channel[1], &outcome, sizeof outcome) == sizeof outcome;
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  Report outcome{};
  if (::read(channel[0], &outcome, sizeof outcome) != sizeof outcome)
    outcome = {};
  ::close(channel[0]);
  if (child > 0)
    ::waitpid(child, nullptr, 0);
  return outcome;
}

TEST_F(KillProcessTest, AnotherUsersProcessIsHeldByItsShortNameAndNotPermitted) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: a child turned into user nobody (65534) tries to kill a root "
                    "process";
  const pid_t target = children.start(program);
  ASSERT_GT(target, 0);
  const Outcome outcome = inChild([&](Outcome& out) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
      return;
    const auto records = takeSnapshot(PSF_MODULES);
    const ListedProcess* record = findListed(records, id(target));
    if (record == nullptr)
      return;
    std::strncpy(out.moduleName, record->moduleName.c_str(), CCHMAXPATH - 1);
    out.hold = holdFromSnapshot(records, target);
    out.kill = DosKillProcess(DKP_PROCESS, id(target));
    out.ran = true;
  });
  ASSERT_TRUE(outcome.ran);
  // The exe link of another user's process is closed to it: the short name.
  EXPECT_STREQ(outcome.moduleName, "quelpsleep");
  EXPECT_EQ(outcome.hold, NO_ERROR);
  EXPECT_EQ(outcome.kill, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(children.running(target));
}

// shortNameBecomes: waits up to 5 s until /proc/PID/comm, which any user
// may read, names the program.
bool shortNameBecomes(pid_t pid, const std::string& name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/comm";
  for (int i = 0; i < 500; ++i) {
    char text[32] = {};
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t length = file >= 0 ? ::read(file, text, sizeof text - 1) : -1;
    if (file >= 0)
      ::close(file);
    if (length > 0 && std::string(text, static_cast<std::size_t>(length)) == name + "\n")
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(KillProcessTest, AnotherUsersProcessThatExecdAnotherProgramIsNotHeld) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: a child turned into user nobody (65534) holds a root process";
  // The target execs the other program once the snapshot has read it.
  int go[2];
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  const pid_t target = ::fork();
  if (target == 0) {
    char byte = 0;
    char* const argv[] = {const_cast<char*>(other.c_str()), const_cast<char*>("300"), nullptr};
    if (::read(go[0], &byte, 1) == 1)
      ::execv(other.c_str(), argv);
    ::_exit(127);
  }
  ASSERT_GT(target, 0);
  ::close(go[0]);
  const Outcome outcome = inChild([&](Outcome& out) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
      return;
    const auto records = takeSnapshot(PSF_MODULES);
    if (findListed(records, id(target)) == nullptr || ::write(go[1], "x", 1) != 1 ||
        !shortNameBecomes(target, "quelpother"))
      return;
    out.hold = holdFromSnapshot(records, target);
    out.kill = DosKillProcess(DKP_PROCESS, id(target));
    out.ran = true;
  });
  ::close(go[1]);
  siginfo_t info{};
  const bool untouched =
      ::waitid(P_PID, static_cast<id_t>(target), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      info.si_pid == 0;
  ::kill(target, SIGKILL);
  ::waitpid(target, nullptr, 0);
  ASSERT_TRUE(outcome.ran);
  EXPECT_EQ(outcome.hold, ERROR_INVALID_PROCID);
  EXPECT_EQ(outcome.kill, ERROR_INVALID_PROCID);
  EXPECT_TRUE(untouched);
}

TEST_F(KillProcessTest, ProcessOutsideTheCallersPidNamespaceIsNotPermitted) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: a new pid namespace, and a decoy with a chosen id in it";
  const pid_t target = children.start(program);
  ASSERT_GT(target, 0);
  // A child in a new pid namespace, with /proc still the test's, where a
  // decoy has the target's id: the id as /proc lists it must reach neither.
  const Outcome outcome = inChild([&](Outcome& out) {
    if (::unshare(CLONE_NEWPID) != 0)
      return;
    const pid_t first = ::fork(); // process 1 of the new namespace
    if (first != 0) {
      int status = 0;
      ::waitpid(first, &status, 0);
      // The grandchild wrote the outcome; nothing to add.
      ::_exit(0);
    }
    int execed[2];
    if (::pipe2(execed, O_CLOEXEC) != 0)
      return;
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("600"), nullptr};
    const pid_t decoy = cloneChild(target, [&] { ::execv(program.c_str(), argv); });
    ::close(execed[1]);
    char byte;
    if (decoy == target && ::read(execed[0], &byte, 1) == 0) {
      const auto records = takeSnapshot(PSF_MODULES);
      out.hold = holdFromSnapshot(records, target);
      out.kill = DosKillProcess(DKP_PROCESS, id(target));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      siginfo_t info{};
      out.ran =
          ::waitid(P_PID, static_cast<id_t>(decoy), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == 0;
    }
    if (decoy > 0) {
      ::kill(decoy, SIGKILL);
      ::waitpid(decoy, nullptr, 0);
    }
  });
  ASSERT_TRUE(outcome.ran) << "no decoy with the target's id, or the decoy was signalled";
  EXPECT_EQ(outcome.hold, NO_ERROR);
  EXPECT_EQ(outcome.kill, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(children.running(target));
}

// KeptOutcome: what a kill that kept its process saw, sent back through a pipe.
struct KeptOutcome {
  bool ran; // the decoy had the target's id, and every call was made
  APIRET hold, kill;
  APIRET early;           // the wait, while the target still runs
  APIRET force, wait;     // the force, and the wait after it
  std::uint32_t target;   // the target's id as /proc numbers it
  std::uint32_t reported; // the id that wait reported
  bool targetKilled;      // SIGKILL ended the target
  bool decoyRan;          // the decoy was never signalled
};

// ownIdInProc: this process's id as /proc numbers it; 0 when unknown.
std::uint32_t ownIdInProc() {
  char self[16] = {};
  if (::readlink("/proc/self", self, sizeof self - 1) <= 0)
    return 0;
  return static_cast<std::uint32_t>(std::strtoul(self, nullptr, 10));
}

// A /proc of an ancestor pid namespace numbers the target otherwise than
// the caller's namespace does, where a decoy has the id /proc gives it: the
// kept target is pinned by its held directory, so the wait and the force
// reach it and never the decoy.
TEST_F(KillProcessTest, KeptProcessUnderAnAncestorNamespacesProcIsNeverTakenForItsIdsHolder) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: a new pid namespace, and a decoy with a chosen id in it";
  const KeptOutcome outcome = inChild<KeptOutcome>([&](KeptOutcome& out) {
    if (::unshare(CLONE_NEWPID) != 0)
      return;
    const pid_t first = ::fork(); // process 1 of the new namespace: its children end with it
    if (first != 0) {
      if (first > 0)
        ::waitpid(first, nullptr, 0);
      // The grandchild wrote the outcome; nothing to add.
      ::_exit(0);
    }
    const std::uint32_t self = ownIdInProc();
    const pid_t target = startSleep(program, true); // its id in the new namespace
    if (self == 0 || target <= 0)
      return;
    const auto records = takeSnapshot(PSF_MODULES | PSF_PARENTS);
    const ListedProcess* listed = nullptr;
    for (const ListedProcess& record : records)
      if (record.parentPid == self)
        listed = &record;
    if (listed == nullptr)
      return;
    out.target = listed->pid;
    const pid_t decoy = cloneChild(static_cast<pid_t>(out.target), [] {
      for (;;)
        ::pause();
    });
    if (decoy == static_cast<pid_t>(out.target)) {
      PortKeepKilled(1, noTimeLimit);
      out.hold = PortHoldProcess(listed->pid, listed->moduleName.c_str());
      out.kill = DosKillProcess(DKP_PROCESS, out.target);
      std::uint64_t now = 0;
      PortQueryClock(&now);
      std::uint32_t early = 0, event = 0;
      out.early = PortWaitKilled(now + 100'000'000, &early, &event);
      out.force = PortForceProcess(out.target);
      PortQueryClock(&now);
      out.wait = PortWaitKilled(now + 5'000'000'000, &out.reported, &event);
      siginfo_t info{};
      out.targetKilled =
          ::waitid(P_PID, static_cast<id_t>(target), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == target && info.si_code == CLD_KILLED && info.si_status == SIGKILL;
      info = {};
      out.decoyRan =
          ::waitid(P_PID, static_cast<id_t>(decoy), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == 0;
      out.ran = true;
    }
    for (const pid_t child : {decoy, target})
      if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
      }
  });
  ASSERT_TRUE(outcome.ran) << "no decoy with the target's id " << outcome.target;
  EXPECT_EQ(outcome.hold, NO_ERROR);
  EXPECT_EQ(outcome.kill, NO_ERROR);
  EXPECT_EQ(outcome.early, ERROR_TIMEOUT) << "the target ignores SIGTERM";
  EXPECT_EQ(outcome.force, NO_ERROR);
  EXPECT_EQ(outcome.wait, NO_ERROR);
  EXPECT_EQ(outcome.reported, outcome.target);
  EXPECT_TRUE(outcome.targetKilled);
  EXPECT_TRUE(outcome.decoyRan);
}

} // namespace
