// quelp under resource limits, set by prlimit(1) before the program starts.
// - Open files: a limit of 8 leaves five descriptors beyond the standard
//   streams; the snapshot, the tree and a kill must still work.
// - Address space: as the limit shrinks, the first thing to fail is the
//   snapshot's buffer or table, and that failure is reported as
//   "Not enough memory." with exit code 2, as memory that runs out later
//   is, never a crash.
//   The simulated system (build/quelp-sim, next to build/quelp) makes the
//   need deterministic: a fixture whose records need a large status buffer,
//   and one whose table of entries is far larger than everything else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/host_support.h"
#include "tests/support/pid_namespace.h"
#include "tests/support/quelp_run.h"
#include "tests/support/test_directory.h"

namespace {

constexpr const char* prlimitPath = "/usr/bin/prlimit";

// runLimited: program (argv[0] as given) with one prlimit option set.
RunResult runLimited(const std::string& limit, const std::string& program,
                     const std::vector<std::string>& args, std::vector<std::string> env = {}) {
  QuelpRun run;
  run.program = program;
  run.wrapper = {prlimitPath, limit, "--"};
  run.args = args;
  run.env = std::move(env);
  return runQuelp(run);
}

class Limits : public testing::Test {
protected:
  void SetUp() override {
    if (access(prlimitPath, X_OK) != 0)
      GTEST_SKIP() << prlimitPath << " (util-linux) is not installed";
    ASSERT_FALSE(directory_.path.empty());
  }

  TestDirectory directory_;
  Children children_; // declared after the directory: they end before it goes
};

TEST_F(Limits, EightOpenFilesStillListTreeAndKill) {
  RUN_ALONE_IN_PID_NAMESPACE();
  const std::string copy = sleepCopy(directory_.path);
  ASSERT_NE(copy, "") << std::strerror(errno);
  const pid_t pid = children_.start(copy);
  ASSERT_GT(pid, 0) << std::strerror(errno);
  const std::string line = decimalLine(pid, programNotation(copy));
  const std::string program = quelpBinary();

  const RunResult list = runLimited("--nofile=8", program, {"/L"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(list.err, "");
  EXPECT_NE(list.out.find(line), std::string::npos) << list.out;
  EXPECT_NE(list.out.find(decimalLine(getpid(), programNotation(realPath("/proc/self/exe")))),
            std::string::npos)
      << list.out;

  const RunResult tree = runLimited("--nofile=8", program, {"/L+"});
  EXPECT_EQ(tree.exitCode, 0) << tree.err;
  EXPECT_EQ(tree.err, "");
  EXPECT_NE(tree.out.find(line), std::string::npos) << tree.out;

  const RunResult killed = runLimited("--nofile=8", program, {baseName(copy)});
  EXPECT_EQ(killed.exitCode, 0) << killed.err;
  EXPECT_EQ(killed.err, "");
  EXPECT_EQ(killed.out, "Killed: " + line);
  const int status = children_.waitEnd(pid);
  ASSERT_NE(status, -1) << "not terminated";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// With no descriptor left for the stat lines, no process can be read: a
// failed query, which /-F reports and the default /F passes over. Standard
// input is closed, so three descriptors leave just one for /proc itself.
TEST_F(Limits, NoDescriptorForTheStatLinesIsAFailedQuery) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the AddressSanitizer runtime itself cannot start with three descriptors";
#endif
  const std::string program = quelpBinary();
  const RunResult strict = runLimited("--nofile=3", program, {"/-F", "/L"});
  if (strict.exitCode == 127)
    GTEST_SKIP() << "the program cannot even start with four descriptors here: " << strict.err;
  EXPECT_EQ(strict.exitCode, 2);
  EXPECT_EQ(strict.err, "QUELP.Error:Process information query failed(4)");
  EXPECT_EQ(strict.out, "");

  const RunResult lenient = runLimited("--nofile=3", program, {"/L"});
  EXPECT_EQ(lenient.exitCode, 0) << lenient.err;
  EXPECT_EQ(lenient.err, "");
}

class AddressSpace : public Limits {
protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#endif
    Limits::SetUp();
    if (IsSkipped())
      return;
    const std::string sim = std::filesystem::path(quelpBinary()).parent_path() / "quelp-sim";
    if (access(sim.c_str(), X_OK) != 0)
      GTEST_SKIP() << sim << " is not built";
    // The simulated system takes argv[0] as an OS/2 path: this link's name
    // gives the run the program name QUELP.
    program_ = directory_.path + "/D:\\OS2\\QUELP.EXE";
    ASSERT_EQ(symlink(sim.c_str(), program_.c_str()), 0) << std::strerror(errno);
  }

  // expectFirstFailureIsNoMemory: lowers the limit from 256 MiB until the
  // listing no longer succeeds; that first failure must be the want of
  // memory.
  void expectFirstFailureIsNoMemory(const std::string& fixture, std::size_t processes) {
    const std::string path = directory_.path + "/fixture";
    writeFile(path, fixture);
    const std::vector<std::string> env{"QUELP_SIM_FIXTURE=" + path};
    const RunResult unlimited = runLimited("--as=unlimited", program_, {"/L"}, env);
    ASSERT_EQ(unlimited.exitCode, 0) << unlimited.err;
    ASSERT_EQ(
        static_cast<std::size_t>(std::count(unlimited.out.begin(), unlimited.out.end(), '\n')),
        processes);
    for (double mib = 256; mib >= 8; mib *= 0.7) {
      const auto bytes = static_cast<unsigned long long>(mib * 1024 * 1024);
      const RunResult run = runLimited("--as=" + std::to_string(bytes), program_, {"/L"}, env);
      if (run.exitCode == 0 && run.out == unlimited.out)
        continue;
      EXPECT_EQ(run.err, "QUELP.Error:Not enough memory.\n")
          << "at " << mib << " MiB, exit code " << run.exitCode;
      EXPECT_EQ(run.exitCode, 2) << "at " << mib << " MiB";
      EXPECT_EQ(run.out, "") << "at " << mib << " MiB";
      return;
    }
    FAIL() << "the listing never failed, down to 8 MiB";
  }

  std::string program_;
};

// Forty records of 65535 threads each need a status buffer of 73 MiB.
TEST_F(AddressSpace, StatusBufferThatCannotBeHad) {
  std::string fixture;
  for (int pid = 1; pid <= 40; ++pid)
    fixture += "process " + std::to_string(pid) + " 1 threads=65535 C:\\OS2\\CMD.EXE\n";
  expectFirstFailureIsNoMemory(fixture, 40);
}

// 50000 records fit a 2 MiB buffer; their table needs 13 MiB, twice that
// while it grows.
TEST_F(AddressSpace, TableThatCannotBeHad) {
  std::string fixture;
  for (int pid = 1; pid <= 50000; ++pid)
    fixture += "process " + std::to_string(pid) + " 1 C:\\OS2\\CMD.EXE\n";
  expectFirstFailureIsNoMemory(fixture, 50000);
}

// The host binary itself under an address-space ladder, alone in a pid
// namespace with two thousand processes of the test's own, so that the
// machine's other processes neither slow it nor change what it needs: from
// the lowest limit at which the program loads at all up to the one at which
// it lists every process, in steps of 20 KB, no run may end by a signal.
// Each either succeeds or reports the want of memory.
TEST_F(Limits, HostBinaryNeverAbortsShortOfMemory) {
  RUN_ALONE_IN_PID_NAMESPACE();
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#endif
  const std::string copy = sleepCopy(directory_.path);
  ASSERT_NE(copy, "") << std::strerror(errno);
  for (int i = 0; i < 2000; ++i)
    ASSERT_GT(children_.start(copy), 0) << std::strerror(errno);
  const std::string program = quelpBinary();
  const std::string name = baseName(copy);
  const auto limited = [&](unsigned long long bytes, const std::vector<std::string>& args) {
    return runLimited("--as=" + std::to_string(bytes), program, args);
  };
  // The lowest limit at which /? shows the usage text, to 20 KB.
  unsigned long long low = 1 << 20, high = 64ull << 20;
  ASSERT_EQ(limited(high, {"/?"}).exitCode, 1);
  while (high - low > 20000) {
    const unsigned long long middle = (low + high) / 2;
    (limited(middle, {"/?"}).exitCode == 1 ? high : low) = middle;
  }
  const std::string noMemory = "QUELP.Error:Not enough memory.\n";
  bool listed = false;
  for (unsigned long long bytes = high > 100000 ? high - 100000 : high; !listed; bytes += 20000) {
    ASSERT_LT(bytes, 256ull << 20) << "the listing never succeeded";
    const RunResult help = limited(bytes, {"/?"});
    // Below the load limit the dynamic loader gives up (127); nothing else.
    EXPECT_TRUE(help.exitCode == 1 || (help.exitCode == 127 && bytes < high))
        << "/? at " << bytes << ": exit code " << help.exitCode << "\n"
        << help.err;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/L"}, {"/L+"}, {"/L", name}, {"/L", name + "*"}}) {
      const RunResult run = limited(bytes, args);
      if (run.exitCode == 127 && bytes < high)
        continue;
      // The snapshot's want of memory, the tree's or the matcher's: one
      // report.
      if (run.exitCode == 2) {
        EXPECT_EQ(run.err, noMemory) << args.back() << " at " << bytes;
        continue;
      }
      ASSERT_EQ(run.exitCode, 0) << args.back() << " at " << bytes << ": " << run.err;
      if (args.size() == 1 && args[0] == "/L")
        listed = run.out.find(decimalLine(children_.pids.back(), programNotation(copy))) !=
                 std::string::npos;
    }
  }
}

} // namespace
