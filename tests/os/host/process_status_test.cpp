// DosQProcStatus and DosQueryModuleName against the running system, with
// processes the tests start from copies of /bin/sleep.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "os/host/host_errors.h"
#include "os/host/proc_stat.h"
#include "os/host/snapshot_state.h"
#include "os/os2.h"
#include "os/status_buffer.h"
#include "process/process_snapshot.h"
#include "tests/os/host/clone_child.h"
#include "tests/os/host/snapshot_support.h"
#include "tests/support/host_support.h"
#include "tests/support/status_reader.h"
#include "tests/support/test_directory.h"

namespace {

std::string selfExe() {
  char target[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

std::uint32_t id(pid_t pid) {
  return static_cast<std::uint32_t>(pid);
}

std::size_t countModule(const std::vector<ListedProcess>& records, const std::string& name) {
  std::size_t count = 0;
  for (const ListedProcess& record : records)
    count += record.moduleName == name;
  return count;
}

TEST(ProcStatusTest, HoldsTheChildrenItStarted) {
  TestDirectory dir;
  ASSERT_FALSE(dir.path.empty());
  Children children; // declared after the directory: they end before it goes
  const std::string program = sleepCopy(dir.path, "quelpsleep");
  ASSERT_NE(program, "") << std::strerror(errno);
  const pid_t first = children.start(program);
  const pid_t second = children.start(program);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);

  const std::vector<ListedProcess> records = takeSnapshot();
  const std::string moduleName = programNotation(program);
  EXPECT_EQ(moduleName.find('/'), std::string::npos);
  // Found by module name: exactly the two children, in pid order as /proc lists them.
  ASSERT_EQ(countModule(records, moduleName), 2u);
  const ListedProcess* a = findListed(records, static_cast<std::uint32_t>(first));
  const ListedProcess* b = findListed(records, static_cast<std::uint32_t>(second));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->moduleName, moduleName);
  EXPECT_EQ(b->moduleName, moduleName);
  EXPECT_EQ(a->parentPid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(b->parentPid, static_cast<std::uint32_t>(::getpid()));
  // One module, one handle, as on OS/2; 0 is never a module's.
  EXPECT_EQ(a->moduleHandle, b->moduleHandle);
  EXPECT_NE(a->moduleHandle, noModuleHandle);

  const ListedProcess* self = findListed(records, static_cast<std::uint32_t>(::getpid()));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->moduleName, programNotation(selfExe()));
  EXPECT_EQ(self->parentPid, static_cast<std::uint32_t>(::getppid()));
  takeScopedAlike(records, {static_cast<std::uint32_t>(second), static_cast<std::uint32_t>(first),
                            static_cast<std::uint32_t>(::getpid())});
}

// makeDirectoryOfLength: a directory below base whose path has that many
// bytes, in components short enough for any file system.
std::string makeDirectoryOfLength(const std::string& base, std::size_t length) {
  std::string path = base;
  while (path.size() < length) {
    const std::size_t room = length - path.size() - 1;
    // Never leave a remainder too short for a component of its own.
    const std::size_t part = room > 200 ? std::min<std::size_t>(100, room - 2) : room;
    path += '/' + std::string(part, 'd');
    std::filesystem::create_directory(path);
  }
  return path;
}

TEST(ProcStatusTest, ModulePathsOf260BytesOrMoreGiveTheShortName) {
  const std::string file = "quelpsleep";
  struct Row {
    std::size_t pathLength;
    bool fullPath;
  };
  constexpr Row rows[] = {{259, true}, {260, false}, {600, false}};
  for (const Row& row : rows) {
    TestDirectory dir;
    ASSERT_FALSE(dir.path.empty());
    Children children;
    const std::string program =
        sleepCopy(makeDirectoryOfLength(dir.path, row.pathLength - file.size() - 1), file);
    ASSERT_NE(program, "") << std::strerror(errno);
    ASSERT_EQ(program.size(), row.pathLength);
    const pid_t child = children.start(program);
    ASSERT_GT(child, 0);
    const std::vector<ListedProcess> records = takeSnapshot();
    const ListedProcess* record = findListed(records, static_cast<std::uint32_t>(child));
    ASSERT_NE(record, nullptr) << row.pathLength;
    EXPECT_EQ(record->moduleName, row.fullPath ? programNotation(program) : "quelpsleep")
        << row.pathLength;
    takeScopedAlike(records, {static_cast<std::uint32_t>(child)});
  }
}

TEST(ProcStatusTest, DeletedOrReplacedProgramKeepsItsOldPath) {
  TestDirectory dir;
  ASSERT_FALSE(dir.path.empty());
  Children children;
  const std::string program = dir.path + "/quelpsleep";
  const std::string replaced = dir.path + "/quelpreplaced";
  // A file really named so keeps its name: the kernel's suffix follows it.
  const std::string named = dir.path + "/quelpnamed (deleted)";
  for (const std::string& path : {program, replaced, named})
    ASSERT_NE(sleepCopy(dir.path, baseName(path)), "") << std::strerror(errno);
  const pid_t deleted = children.start(program);
  const pid_t upgraded = children.start(replaced);
  const pid_t real = children.start(named);
  ASSERT_TRUE(waitUntilExec(deleted, program));
  ASSERT_TRUE(waitUntilExec(upgraded, replaced));
  ASSERT_TRUE(waitUntilExec(real, named));
  ASSERT_TRUE(waitPastStartTick(real));
  std::filesystem::remove(program);
  // An upgrade renames the new file over the old one, which keeps no name.
  ASSERT_NE(sleepCopy(dir.path, "quelpreplaced.new"), "") << std::strerror(errno);
  std::filesystem::rename(replaced + ".new", replaced);

  const std::vector<ListedProcess> records = takeSnapshot(PSF_MODULES);
  const struct {
    pid_t pid;
    std::string moduleName;
  } rows[] = {
      {deleted, programNotation(program)},
      {upgraded, programNotation(replaced)},
      {real, programNotation(named)},
  };
  for (const auto& row : rows) {
    const ListedProcess* record = findListed(records, static_cast<std::uint32_t>(row.pid));
    ASSERT_NE(record, nullptr) << row.moduleName;
    EXPECT_EQ(record->moduleName, row.moduleName);
  }
  // A hold compares the name made the same way.
  EXPECT_EQ(holdFromSnapshot(records, deleted), NO_ERROR);
  PortReleaseProcess();
  const std::vector<ListedProcess> scoped =
      takeScopedAlike(records, {id(deleted), id(upgraded), id(real)}, PSF_MODULES);
  for (const pid_t pid : {deleted, upgraded, real})
    EXPECT_EQ(holdFromSnapshot(scoped, pid), NO_ERROR) << pid;
  PortReleaseProcess();
}

TEST(ProcStatusTest, ControlBytesOfFileNamesReadAsQuestionMarks) {
  TestDirectory dir;
  ASSERT_FALSE(dir.path.empty());
  Children children;
  struct Row {
    std::string file;
    std::string shown;
  };
  const Row rows[] = {
      {"x\n    1:\\usr\\lib\\systemd\\systemd", "x?    1:\\usr\\lib\\systemd\\systemd"},
      {"e\x1b[2K\rbell\x07"
       "del\x7f",
       "e?[2K?bell?del?"},
      {"high\x80\xff", "high??"},     // no character of ASCII, the test's locale
      {"back\\slash", "back\\slash"}, // a backslash in a file name separates
  };
  std::vector<pid_t> pids;
  for (const Row& row : rows) {
    const std::string program = sleepCopy(dir.path, row.file);
    ASSERT_NE(program, "") << std::strerror(errno);
    pids.push_back(children.start(program));
    ASSERT_TRUE(waitUntilExec(pids.back(), program));
  }
  const std::vector<ListedProcess> records = takeSnapshot(PSF_MODULES);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const ListedProcess* record = findListed(records, static_cast<std::uint32_t>(pids[i]));
    ASSERT_NE(record, nullptr) << i;
    EXPECT_EQ(record->moduleName, programNotation(dir.path) + "\\" + rows[i].shown) << i;
    EXPECT_EQ(holdFromSnapshot(records, pids[i]), NO_ERROR) << i;
  }
  PortReleaseProcess();
  const std::vector<ListedProcess> scoped =
      takeScopedAlike(records, {pids.begin(), pids.end()}, PSF_MODULES);
  for (const pid_t pid : pids)
    EXPECT_EQ(holdFromSnapshot(scoped, pid), NO_ERROR) << pid;
  PortReleaseProcess();
}

TEST(ProcStatusTest, ShortNamesReadSafelyAndNeverAsPaths) {
  // A process names itself: its exe link is unreadable once it is a zombie,
  // so the snapshot falls back to the name it set.
  struct Row {
    const char* name;
    const char* shown;
  };
  constexpr Row rows[] = {
      {"\\usr\\sbin\\sshd", "?usr?sbin?sshd"},
      {"a\nb\x1b", "a?b?"},
  };
  for (const Row& row : rows) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::prctl(PR_SET_NAME, row.name);
      ::_exit(0);
    }
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    const std::vector<ListedProcess> records = takeSnapshot(PSF_MODULES);
    const ListedProcess* record = findListed(records, static_cast<std::uint32_t>(child));
    EXPECT_NE(record, nullptr) << row.name;
    if (record != nullptr) {
      EXPECT_EQ(record->moduleName, row.shown);
    }
    takeScopedAlike(records, {id(child)}, PSF_MODULES);
    ::waitpid(child, nullptr, 0);
  }
}

TEST(ProcStatusTest, ParentIdsOnlyWhenAskedFor) {
  TestDirectory dir;
  ASSERT_FALSE(dir.path.empty());
  Children children;
  const std::string program = sleepCopy(dir.path, "quelpsleep");
  ASSERT_NE(program, "") << std::strerror(errno);
  const pid_t child = children.start(program);
  ASSERT_TRUE(waitUntilExec(child, program));
  for (const std::uint32_t fields : {PSF_MODULES, PSF_MODULES | PSF_PARENTS}) {
    const std::vector<ListedProcess> records = takeSnapshot(fields);
    const ListedProcess* record = findListed(records, static_cast<std::uint32_t>(child));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->moduleName, programNotation(program));
    EXPECT_EQ(record->parentPid,
              fields & PSF_PARENTS ? static_cast<std::uint32_t>(::getpid()) : 0u);
    takeScopedAlike(records, {id(child)}, fields);
  }
  EXPECT_EQ(PortSetStatusFields(0x8, nullptr, 0), ERROR_INVALID_PARAMETER);
}

// A snapshot of a scope reads those ids alone, each once. The id of a
// thread is no process: /proc opens a directory for it, with its process's
// exe link, though no listing names it.
TEST(ProcStatusTest, ScopeReadsOnlyTheProcessesItNames) {
  TestDirectory dir;
  ASSERT_FALSE(dir.path.empty());
  Children children;
  const std::string program = sleepCopy(dir.path, "quelpsleep");
  ASSERT_NE(program, "") << std::strerror(errno);
  const pid_t named = children.start(program);
  const pid_t unnamed = children.start(program);
  ASSERT_TRUE(waitUntilExec(named, program));
  ASSERT_TRUE(waitUntilExec(unnamed, program));
  std::promise<pid_t> threadId;
  std::promise<void> done;
  std::thread worker([&] {
    threadId.set_value(::gettid());
    done.get_future().wait();
  });
  const auto tid = id(threadId.get_future().get());
  ASSERT_TRUE(std::filesystem::exists("/proc/" + std::to_string(tid) + "/exe"));

  const std::vector<ListedProcess> whole = takeSnapshot(PSF_MODULES);
  EXPECT_EQ(findListed(whole, tid), nullptr);
  const std::vector<std::uint32_t> scope = {
      id(named), 0, tid, id(named), std::uint32_t{INT_MAX} + 1, UINT32_MAX,
  };
  const std::vector<ListedProcess> scoped = takeScopedAlike(whole, scope, PSF_MODULES);
  ASSERT_EQ(scoped.size(), 1u);
  EXPECT_EQ(scoped[0].pid, id(named));
  EXPECT_EQ(holdFromSnapshot(scoped, unnamed), ERROR_INVALID_PROCID);
  EXPECT_EQ(PortHoldProcess(tid, programNotation(selfExe()).c_str()), ERROR_INVALID_PROCID);
  EXPECT_EQ(holdFromSnapshot(scoped, named), NO_ERROR);
  PortReleaseProcess();
  done.set_value();
  worker.join();

  // No ids: nothing to read, and no failure.
  ASSERT_EQ(PortSetStatusFields(PSF_MODULES | PSF_SCOPE, nullptr, 0), NO_ERROR);
  std::uint32_t rc = 99;
  bool ended = false;
  EXPECT_TRUE(querySnapshot(rc, ended).empty());
  EXPECT_EQ(rc, NO_ERROR);
  EXPECT_EQ(PortSetStatusFields(PSF_MODULES | PSF_SCOPE, nullptr, 1), ERROR_INVALID_PARAMETER);
}

TEST(ProcStatusTest, RetriesAfterAnOverflowLayOutTheSamePass) {
  TestDirectory dir;
  ASSERT_FALSE(dir.path.empty());
  Children children;
  const std::string program = sleepCopy(dir.path, "quelpsleep");
  ASSERT_NE(program, "") << std::strerror(errno);
  ASSERT_EQ(PortSetStatusFields(PSF_MODULES, nullptr, 0), NO_ERROR);
  // Room for one record: the first call overflows, and so does the first
  // retry with twice the room.
  std::uint32_t size = statusHeaderBytes + 2 * statusRecordBytes;
  std::vector<unsigned char> buffer(size);
  ASSERT_EQ(DosQProcStatus(buffer.data(), size), ERROR_BUFFER_OVERFLOW);
  const pid_t later = children.start(program); // started after the pass
  ASSERT_TRUE(waitUntilExec(later, program));
  APIRET rc = ERROR_BUFFER_OVERFLOW;
  int retries = 0;
  while (rc == ERROR_BUFFER_OVERFLOW && size < statusBufferLargestSize) {
    size *= 2;
    buffer.assign(size, 0);
    rc = DosQProcStatus(buffer.data(), size);
    ++retries;
  }
  ASSERT_EQ(rc, NO_ERROR);
  EXPECT_GE(retries, 2);
  bool ok = false;
  const std::vector<ListedProcess> records = listProcesses(buffer, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(findListed(records, static_cast<std::uint32_t>(later)), nullptr)
      << "a retry read /proc again";
  // A call of any other size is a new pass.
  EXPECT_NE(findListed(takeSnapshot(PSF_MODULES), static_cast<std::uint32_t>(later)), nullptr);
}

TEST(ProcStatusTest, ZombieGivesTheShortName) {
  TestDirectory dir;
  ASSERT_FALSE(dir.path.empty());
  Children children;
  const std::string program = sleepCopy(dir.path, "quelp-sleep-zombie-x");
  ASSERT_NE(program, "") << std::strerror(errno);
  const pid_t child = children.start(program);
  ASSERT_GT(child, 0);
  ::kill(child, SIGKILL);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  const std::vector<ListedProcess> records = takeSnapshot();
  const ListedProcess* record = findListed(records, static_cast<std::uint32_t>(child));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->moduleName, "quelp-sleep-zom"); // the kernel keeps 15 bytes of the name
  takeScopedAlike(records, {id(child)});
}

TEST(ProcStatusTest, LargeIdsKeepTheirHighHalves) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: picks an id above 65535 with clone3 (pid_max raised for a moment)";
  if (::access("/proc/sys/kernel/pid_max", W_OK) != 0)
    GTEST_SKIP() << "pid_max cannot be raised here";
  TestDirectory dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string program = sleepCopy(dir.path, "quelpsleep");
  ASSERT_NE(program, "") << std::strerror(errno);
  int ids[2];
  ASSERT_EQ(::pipe2(ids, O_CLOEXEC), 0);
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("600"), nullptr};
  // The large process starts a grandchild, reports its id, then runs program.
  const auto largeBody = [&] {
    const pid_t grandchild = cloneChild(0, [&] { ::execv(program.c_str(), argv); });
    if (::write(ids[1], &grandchild, sizeof grandchild) != sizeof grandchild)
      return;
    ::execv(program.c_str(), argv);
  };
  // Kills and reaps whatever of the family was started, however the test ends.
  struct Family {
    pid_t large = -1;
    pid_t grandchild = -1;
    ~Family() {
      // Both are the test's own unreaped processes; the grandchild, orphaned,
      // comes back to the test to be reaped.
      ::prctl(PR_SET_CHILD_SUBREAPER, 1);
      if (grandchild > 0)
        ::kill(grandchild, SIGKILL);
      if (large > 0) {
        ::kill(large, SIGKILL);
        ::waitpid(large, nullptr, 0);
      }
      if (grandchild > 0)
        ::waitpid(grandchild, nullptr, 0);
      ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
  } family;
  {
    const PidMaxAtLeast pidMax(1 << 17);
    for (pid_t wanted = 0x10000 + 777; wanted < 0x10000 + 877 && family.large < 0; ++wanted)
      family.large = cloneChild(wanted, largeBody);
  }
  ::close(ids[1]);
  const pid_t large = family.large;
  ASSERT_GT(large, 0xFFFF) << std::strerror(errno);
  pid_t grandchild = -1;
  const ssize_t got = ::read(ids[0], &grandchild, sizeof grandchild);
  ::close(ids[0]);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof grandchild));
  ASSERT_GT(grandchild, 0);
  family.grandchild = grandchild;
  EXPECT_TRUE(waitUntilExec(large, program));
  EXPECT_TRUE(waitUntilExec(grandchild, program));

  const std::vector<ListedProcess> records = takeSnapshot();
  const ListedProcess* largeRecord = findListed(records, static_cast<std::uint32_t>(large));
  const ListedProcess* grandRecord = findListed(records, static_cast<std::uint32_t>(grandchild));
  ASSERT_NE(largeRecord, nullptr);
  ASSERT_NE(grandRecord, nullptr);
  EXPECT_EQ(largeRecord->moduleName, programNotation(program));
  EXPECT_EQ(grandRecord->parentPid, static_cast<std::uint32_t>(large));
  // No record answers to the id cut to its low half.
  const ListedProcess* cut = findListed(records, static_cast<std::uint32_t>(large) & 0xFFFF);
  EXPECT_TRUE(cut == nullptr || cut->moduleName != programNotation(program));
  takeScopedAlike(records, {id(large), id(grandchild), id(large) & 0xFFFF});
}

TEST(ProcStatusTest, RetryKeepsThePassesFailure) {
  ASSERT_EQ(PortSetStatusFields(PSF_MODULES, nullptr, 0), NO_ERROR);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // One descriptor free, /proc's own: a process whose exe link cannot be
  // read (a kernel thread) has no descriptor left for its stat line.
  const rlimit tight = descriptorsFree(saved);
  ASSERT_NE(tight.rlim_cur, RLIM_INFINITY);
  std::vector<unsigned char> buffer(statusBufferLargestSize);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  // First a pass into a buffer that holds it all: it must fail, or this
  // system has no process that needs a stat line and the retry shows nothing.
  const APIRET whole = DosQProcStatus(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
  std::uint32_t size = statusHeaderBytes + 2 * statusRecordBytes;
  const APIRET first = DosQProcStatus(buffer.data(), size);
  APIRET retry = first;
  while (retry == ERROR_BUFFER_OVERFLOW && size < buffer.size()) {
    size *= 2;
    retry = DosQProcStatus(buffer.data(), size);
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
  if (whole == NO_ERROR)
    GTEST_SKIP() << "every process here has a readable exe link: no stat line was needed";
  ASSERT_EQ(whole, ERROR_TOO_MANY_OPEN_FILES);
  ASSERT_EQ(first, ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(retry, ERROR_TOO_MANY_OPEN_FILES);
}

// handleOf: the handle internModuleName gives the name; -1 when it fails.
int handleOf(ModuleNames& modules, std::string_view name) {
  std::uint16_t handle = 0;
  return internModuleName(modules, name, handle) == NO_ERROR ? handle : -1;
}

TEST(ModuleNameTest, InternGivesOneHandlePerNameUntilTheyRunOut) {
  ModuleNames modules;
  EXPECT_EQ(handleOf(modules, ""), 1); // an empty name is a name
  EXPECT_EQ(handleOf(modules, "\\usr\\bin\\sleep"), 2);
  EXPECT_EQ(handleOf(modules, "kthreadd"), 3);
  EXPECT_EQ(handleOf(modules, "\\usr\\bin\\sleep"), 2);
  for (int i = 4; i <= 0xFFFF; ++i)
    ASSERT_EQ(handleOf(modules, "m" + std::to_string(i)), i);
  // Every handle is taken: a new name gets the handle no query accepts,
  // while the names known keep theirs.
  EXPECT_EQ(handleOf(modules, "one too many"), noModuleHandle);
  EXPECT_EQ(handleOf(modules, "kthreadd"), 3);
  EXPECT_EQ(findModuleName(modules, 0xFFFF), "m65535");
  EXPECT_EQ(findModuleName(modules, 1), "");
  EXPECT_EQ(findModuleName(modules, noModuleHandle), std::nullopt);
  EXPECT_EQ(findModuleName(modules, 0x10000), std::nullopt);
}

// statLine: a stat line as the kernel writes it, with the fields that matter.
std::string statLine(std::string_view comm, std::string_view parent, std::string_view pid = "4242",
                     std::string_view startTime = "22") {
  std::string line = std::string(pid) + " (" + std::string(comm) + ") S " + std::string(parent);
  for (int field = 5; field <= 52; ++field)
    line += " " + (field == 22 ? std::string(startTime) : std::to_string(field));
  return line + "\n";
}

TEST(ProcStatTest, ParsesTheLineAroundAnyShortName) {
  struct Row {
    std::string line;
    bool valid;
    std::string_view shortName;
    std::uint32_t parentPid;
    std::uint32_t pid = 4242;
    std::optional<std::uint64_t> startTime = 22;
  };
  const Row rows[] = {
      {statLine("sleep", "1"), true, "sleep", 1},
      {statLine("a b", "7"), true, "a b", 7},
      // The name holds parentheses: only the last ')' ends it.
      {statLine("x) (y) S 3", "7"), true, "x) (y) S 3", 7},
      {statLine("line\nfeed) S 9", "7"), true, "line\nfeed) S 9", 7},
      {statLine("", "0"), true, "", 0},
      {statLine("kworker/0:1", "2"), true, "kworker/0:1", 2},
      {statLine("big", "1", "4194304", "18446744073709551615"), true, "big", 1, 4194304,
       UINT64_MAX},
      // Cut after the parent: the start time is unknown, never 0.
      {"4242 (sleep) S 1", true, "sleep", 1, 4242, std::nullopt},
      {"4242 (sleep) S 1 5 6\n", true, "sleep", 1, 4242, std::nullopt},
      {"4242 (sleep) S", false, {}, 0},    // cut before the parent
      {"4242 sleep S 1", false, {}, 0},    // no parentheses
      {statLine("p", "-1"), false, {}, 0}, // parent not a number
      {statLine("p", "4294967296"), false, {}, 0},
      {statLine("p", "1", "x"), false, {}, 0},          // the id not a number
      {statLine("p", "1", "4242", "-5"), false, {}, 0}, // nor the start time
      {"(p) S 1", false, {}, 0},
      {"", false, {}, 0},
  };
  for (const Row& row : rows) {
    const std::optional<ProcStat> stat = parseProcStat(row.line);
    ASSERT_EQ(stat.has_value(), row.valid) << row.line;
    if (!stat)
      continue;
    EXPECT_EQ(stat->shortName, row.shortName) << row.line;
    EXPECT_EQ(stat->parentPid, row.parentPid) << row.line;
    EXPECT_EQ(stat->pid, row.pid) << row.line;
    EXPECT_EQ(stat->startTime, row.startTime) << row.line;
  }
}

TEST(ProcStatTest, OnlyProcessDirectoriesNameIds) {
  struct Row {
    std::string_view name;
    std::optional<std::uint32_t> pid;
  };
  constexpr Row rows[] = {
      {"1", 1},
      {"4294967295", UINT32_MAX},
      {"4294967296", std::nullopt},
      {"0", std::nullopt},
      {"01", std::nullopt},
      {"self", std::nullopt},
      {"12a", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows)
    EXPECT_EQ(parseProcessId(row.name), row.pid) << row.name;
}

} // namespace
