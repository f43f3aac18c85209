// The pidfds a snapshot holds for the kill: closed with the snapshot, and,
// when too few descriptors are left to hold them or /proc belongs to another
// pid namespace, the start-time check through /proc in their place.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "clone_child.h"
#include "host_test_support.h"
#include "os/host/pidfd.h"
#include "os/host/snapshot_state.h"
#include "os/os2.h"

namespace {

bool isOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

std::size_t openDescriptorCount() {
  std::size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir))
      count += entry->d_name[0] != '.';
    ::closedir(dir);
  }
  return count - 1; // the directory's own descriptor
}

TEST(CloseDescriptorsTest, ClosesRunsAndSinglesAndNothingElse) {
  // Ten consecutive descriptors; the rows close some and keep the others.
  struct Row {
    std::vector<int> closed; // offsets from the first descriptor
  };
  const Row rows[] = {
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, // one run
      {{1, 2, 3, 6, 7}},                // two runs with neighbours kept
      {{8, 0, 4}},                      // singles, out of order
      {{}},
  };
  // Numbers well above anything the test has open, so that the ten are consecutive.
  constexpr int first = 900;
  const FdHandle null{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
  ASSERT_TRUE(null.valid());
  for (const Row& row : rows) {
    std::vector<int> fds;
    for (int fd = first; fd < first + 10; ++fd) {
      ASSERT_FALSE(isOpen(fd)) << fd;
      fds.push_back(::dup3(null.get(), fd, O_CLOEXEC));
      ASSERT_EQ(fds.back(), fd);
    }
    std::vector<int> closing;
    for (const int offset : row.closed)
      closing.push_back(fds.front() + offset);
    closeDescriptors(closing);
    for (int i = 0; i < 10; ++i) {
      const bool shouldClose =
          std::find(row.closed.begin(), row.closed.end(), i) != row.closed.end();
      EXPECT_EQ(isOpen(fds[static_cast<std::size_t>(i)]), !shouldClose) << i;
      if (!shouldClose)
        ::close(fds[static_cast<std::size_t>(i)]);
    }
  }
}

TEST(HeldPidfdTest, EverySnapshotClosesThePidfdsOfTheOneBefore) {
  clearSnapshot(latestSnapshot());
  const std::size_t before = openDescriptorCount();
  ASSERT_FALSE(takeSnapshot().empty());
  const std::size_t held = latestSnapshot().pidfds.size();
  if (held == 0)
    GTEST_SKIP() << "this kernel gives no pidfds or cannot tell a pidfd's parent";
  EXPECT_EQ(openDescriptorCount(), before + held);
  ASSERT_FALSE(takeSnapshot().empty());
  const std::size_t heldAgain = latestSnapshot().pidfds.size();
  EXPECT_EQ(openDescriptorCount(), before + heldAgain);
  clearSnapshot(latestSnapshot());
  EXPECT_EQ(openDescriptorCount(), before);
}

// SoftDescriptorLimit: lowers the soft limit on descriptors while it lives.
// The first snapshot of a run raises the soft limit to the hard one; a
// limit lowered after it is kept.
struct SoftDescriptorLimit {
  explicit SoftDescriptorLimit(rlim_t soft) {
    takeSnapshot();
    clearSnapshot(latestSnapshot());
    ::getrlimit(RLIMIT_NOFILE, &original);
    const rlimit lowered{soft, original.rlim_max};
    set = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~SoftDescriptorLimit() {
    clearSnapshot(latestSnapshot());
    ::setrlimit(RLIMIT_NOFILE, &original);
  }
  SoftDescriptorLimit(const SoftDescriptorLimit&) = delete;
  SoftDescriptorLimit& operator=(const SoftDescriptorLimit&) = delete;
  rlimit original{};
  bool set = false;
};

struct StartTimeFallbackTest : testing::Test {
  void SetUp() override {
    program = dir.path + "/quelpsleep";
    copySleep(program);
  }
  TempDir dir;
  std::string program;
};

TEST_F(StartTimeFallbackTest, WithNoDescriptorsToSpareTheKillComparesStartTimes) {
  SleepChild child(program);
  ASSERT_GT(child.pid, 0);
  const SoftDescriptorLimit limit(16);
  ASSERT_TRUE(limit.set);
  const std::vector<SnapshotRecord> records = takeSnapshot();
  EXPECT_EQ(latestSnapshot().pidfds.size(), 0u);
  const SnapshotRecord* record = findRecord(records, static_cast<std::uint32_t>(child.pid));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->moduleName, programNotation(program));
  EXPECT_EQ(record->parentPid, static_cast<std::uint32_t>(::getpid()));

  EXPECT_EQ(DosKillProcess(DKP_PROCESS, static_cast<std::uint32_t>(child.pid)), NO_ERROR);
  const int status = child.reap();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST_F(StartTimeFallbackTest, WithNoDescriptorsToSpareAReusedIdIsRefused) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: gives the id of a reaped child to a new one with clone3";
  SleepChild old(program);
  ASSERT_GT(old.pid, 0);
  const SoftDescriptorLimit limit(16);
  ASSERT_TRUE(limit.set);
  ASSERT_NE(findRecord(takeSnapshot(), static_cast<std::uint32_t>(old.pid)), nullptr);
  ASSERT_EQ(latestSnapshot().pidfds.find(static_cast<std::uint32_t>(old.pid)), -1);
  expectReusedIdRefused(old, program);
}

// ForeignOutcome: what the child in a new pid namespace saw, for the test.
struct ForeignOutcome {
  bool ran;            // every step up to the kill was taken
  bool found;          // the snapshot holds the target's id
  bool ownNamespace;   // the snapshot took /proc for the child's namespace
  std::size_t held;    // pidfds the snapshot holds
  APIRET rc;           // DosKillProcess for the target's id
  bool decoyUntouched; // the decoy with that id in the new namespace still runs
};

// inNewPidNamespace: in a grandchild that is process 1 of a new pid namespace
// (with /proc still the test's), starts a decoy that has the target's id in
// the new namespace, then kills that id as /proc lists it.
ForeignOutcome inNewPidNamespace(pid_t target, const std::string& program) {
  int channel[2];
  if (::pipe(channel) != 0)
    return {};
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::close(channel[0]);
    ForeignOutcome outcome{};
    if (::unshare(CLONE_NEWPID) == 0) {
      const pid_t first = ::fork();
      if (first == 0) {
        // The decoy's exec closes this pipe: then it runs program.
        int execed[2];
        if (::pipe2(execed, O_CLOEXEC) == 0) {
          char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("600"),
                                nullptr};
          const pid_t decoy = cloneChild(target, [&] { ::execv(program.c_str(), argv); });
          ::close(execed[1]);
          char byte;
          if (decoy == target && ::read(execed[0], &byte, 1) == 0) {
            const std::vector<SnapshotRecord> records = takeSnapshot();
            outcome.found = findRecord(records, static_cast<std::uint32_t>(target)) != nullptr;
            outcome.ownNamespace = latestSnapshot().procIsOwnNamespace;
            outcome.held = latestSnapshot().pidfds.size();
            outcome.rc = DosKillProcess(DKP_PROCESS, static_cast<std::uint32_t>(target));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            siginfo_t info{};
            outcome.decoyUntouched = ::waitid(P_PID, static_cast<id_t>(decoy), &info,
                                              WEXITED | WNOHANG | WNOWAIT) == 0 &&
                                     info.si_pid == 0;
            outcome.ran = true;
          }
          if (decoy > 0) {
            ::kill(decoy, SIGKILL);
            ::waitpid(decoy, nullptr, 0);
          }
        }
        const bool sent = ::write(channel[1], &outcome, sizeof outcome) == sizeof outcome;
        ::_exit(sent ? 0 : 1);
      }
      if (first > 0)
        ::waitpid(first, nullptr, 0);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  ForeignOutcome outcome{};
  if (::read(channel[0], &outcome, sizeof outcome) != sizeof outcome)
    outcome = {};
  ::close(channel[0]);
  if (middle > 0)
    ::waitpid(middle, nullptr, 0);
  return outcome;
}

TEST_F(StartTimeFallbackTest, AnIdFromAProcOfAnotherPidNamespaceNeverReachesTheCallersOwn) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: a new pid namespace, and a decoy with a chosen id in it";
  SleepChild target(program);
  ASSERT_GT(target.pid, 0);
  const ForeignOutcome outcome = inNewPidNamespace(target.pid, program);
  ASSERT_TRUE(outcome.ran) << "no new pid namespace with a decoy of the target's id";
  EXPECT_TRUE(outcome.found);
  EXPECT_FALSE(outcome.ownNamespace);
  EXPECT_EQ(outcome.held, 0u);
  // The target is outside the new namespace, where no signal may come from.
  EXPECT_EQ(outcome.rc, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(outcome.decoyUntouched) << "the id was taken in the caller's namespace";
  EXPECT_TRUE(target.running());
}

} // namespace
