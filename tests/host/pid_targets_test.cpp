// build/quelp with targets that are all process ids, which it reads alone
// rather than the whole table: what it prints, kills and leaves must be what
// a snapshot of every process gives. Only processes the test started are
// targeted; the other ids are of no process or of a thread of the test's own
// child.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/host_support.h"
#include "tests/support/quelp_run.h"
#include "tests/support/test_directory.h"

namespace {

std::string notFound(const char* format, long long pid) {
  char text[128];
  std::snprintf(text, sizeof text, format, pid);
  return "QUELP.Warning:Target process is not found(PID:" + std::string(text) + ").\n";
}

std::string hex(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(pid));
  return text;
}

// startThreadedChild: a child of this test (a copy of its process) that runs
// a second thread, with that thread's id; the child is one of children.
pid_t startThreadedChild(Children& children, pid_t& threadId) {
  int ids[2];
  if (::pipe(ids) != 0)
    return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ids[0]);
    std::thread([&] {
      const auto tid = static_cast<pid_t>(::syscall(SYS_gettid));
      if (::write(ids[1], &tid, sizeof tid) != sizeof tid)
        ::_exit(1);
      for (;;)
        ::pause();
    }).detach();
    for (;;)
      ::pause();
  }
  ::close(ids[1]);
  if (child > 0)
    children.pids.push_back(child);
  const bool read = child > 0 && ::read(ids[0], &threadId, sizeof threadId) == sizeof threadId;
  ::close(ids[0]);
  return read ? child : -1;
}

// lineOf: the line of the process in a listing, or "<not listed>".
std::string lineOf(const std::string& listing, pid_t pid) {
  std::string prefix = decimalLine(pid, "");
  prefix.pop_back();
  for (const std::string& line : splitLines(listing))
    if (line.rfind(prefix, 0) == 0)
      return line + "\n";
  return "<not listed>";
}

class PidTargets : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(directory.path.empty());
    copy = sleepCopy(directory.path);
    ASSERT_NE(copy, "") << std::strerror(errno);
    module = programNotation(copy);
  }

  RunResult quelp(const std::vector<std::string>& args) {
    QuelpRun run;
    run.args = args;
    return runQuelp(run);
  }

  TestDirectory directory;
  Children children; // after the directory: they end before it goes
  std::string copy;
  std::string module;
};

// Each row kills a fresh process A by its id among other ids.
TEST_F(PidTargets, KillByIdAmongOtherIds) {
  struct Row {
    const char* name;
    std::vector<std::string> args; // "A": A's id, "a": in hexadecimal
    bool hexPids;
    std::string err;
  };
  const Row rows[] = {
      {"Alone", {"A"}, false, ""},
      // Read once, listed once: the second finds it marked, as in a whole table.
      {"Twice", {"A", "A"}, false, "A"},
      {"ZeroSelectsNothing", {"0", "A"}, false, ""},
      {"IdsPast2To31NameNoProcess",
       {"4294967295", "2147483648", "A"},
       false,
       notFound("%5lld", -1) + notFound("%5lld", -2147483648LL)},
      {"HexIdsPast2To31NameNoProcess",
       {"/X", "80000000", "a", "FFFFFFFF"},
       true,
       notFound("%04llX", 0x80000000LL) + notFound("%04llX", 0xFFFFFFFFLL)},
  };
  for (const Row& row : rows) {
    const pid_t a = children.start(copy);
    ASSERT_GT(a, 0) << std::strerror(errno);
    std::vector<std::string> args;
    for (const std::string& arg : row.args)
      args.push_back(arg == "A" ? std::to_string(a) : arg == "a" ? hex(a) : arg);
    const std::string line = row.hexPids ? hex(a) + ":" + module + "\n" : decimalLine(a, module);
    const std::string err = row.err == "A" ? notFound("%5lld", a) : row.err;
    const RunResult run = quelp(args);
    EXPECT_EQ(run.out, "Killed: " + line) << row.name;
    EXPECT_EQ(run.err, err) << row.name;
    EXPECT_EQ(run.exitCode, 0) << row.name;
    EXPECT_TRUE(children.terminatedBySigterm(a)) << row.name;
  }
}

// /proc opens a directory for any thread's id, with its process's exe link;
// no listing names it, so neither may a snapshot of ids.
TEST_F(PidTargets, ThreadIdIsNoProcess) {
  pid_t tid = -1;
  const pid_t child = startThreadedChild(children, tid);
  ASSERT_GT(child, 0);
  ASSERT_NE(tid, child);
  const std::string warning = notFound("%5lld", tid);
  const std::vector<std::string> rows[] = {
      {std::to_string(tid)},
      {"/P", std::to_string(tid)},
      {"/Y", std::to_string(tid)},
      {"/L", std::to_string(tid)},
      {"/X", hex(tid)},
  };
  for (const std::vector<std::string>& args : rows) {
    const RunResult run = quelp(args);
    EXPECT_EQ(run.out, "") << args[0];
    EXPECT_EQ(run.err, args[0] == "/X" ? notFound("%04llX", tid) : warning) << args[0];
    EXPECT_EQ(run.exitCode, 0) << args[0];
    EXPECT_TRUE(children.running(child)) << args[0];
  }
  // Its process, named by its own id, is one.
  EXPECT_EQ(quelp({"/L", std::to_string(child)}).out, lineOf(quelp({"/L"}).out, child));
}

// What a listing by ids shows is the whole listing's lines of those ids, in
// the targets' order; /L 0 lists every process, so it reads them all.
TEST_F(PidTargets, ListByIdsShowsTheWholeListingsLines) {
  const pid_t a = children.start(copy);
  const pid_t b = children.start(copy);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  const std::string whole = quelp({"/L"}).out;
  const std::string self = lineOf(whole, ::getpid());
  EXPECT_EQ(quelp({"/L", std::to_string(b), std::to_string(::getpid()), std::to_string(a)}).out,
            lineOf(whole, b) + self + lineOf(whole, a));
  const std::string everything = quelp({"/L", std::to_string(a), "0"}).out;
  EXPECT_EQ(everything.rfind(lineOf(whole, a), 0), 0u);
  EXPECT_NE(everything.find(lineOf(whole, b)), std::string::npos);
  EXPECT_NE(everything.find(self), std::string::npos);
  EXPECT_TRUE(children.running(a));
  EXPECT_TRUE(children.running(b));
}

} // namespace
