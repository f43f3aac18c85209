// build/quelp --wait and --kill-after against sleep copies the test starts,
// some with SIGTERM ignored, and '--' before targets typed as Linux paths.
// Times are bounded exactly from below (the options' own durations) and
// generously from above, for a shared machine. Every target is a name this
// test created.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/host_support.h"
#include "tests/support/pid_namespace.h"
#include "tests/support/prompt.h"
#include "tests/support/quelp_run.h"
#include "tests/support/test_directory.h"

namespace {

using Clock = std::chrono::steady_clock;

// Timed: a run and how long it took.
struct Timed {
  RunResult result;
  double seconds;
};

Timed quelpTimed(const std::vector<std::string>& args) {
  QuelpRun run;
  run.args = args;
  const Clock::time_point start = Clock::now();
  RunResult result = runQuelp(run);
  return {result, std::chrono::duration<double>(Clock::now() - start).count()};
}

std::string line(pid_t pid, const std::string& path) {
  return decimalLine(pid, programNotation(path));
}

std::string killedLine(pid_t pid, const std::string& path) {
  return "Killed: " + line(pid, path);
}

std::string forcedLine(pid_t pid, const std::string& path) {
  return "Forced: " + line(pid, path);
}

std::string notEnded(pid_t pid, const std::string& path) {
  return "QUELP.Error:Process did not end: " + line(pid, path);
}

// endedBy: the child has ended by the signal (it is reaped then).
bool endedBy(Children& children, pid_t pid, int signal) {
  const int status = children.waitEnd(pid);
  return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

class Wait : public testing::Test {
protected:
  void SetUp() override { ASSERT_FALSE(dir.path.empty()); }
  // start: a sleep copy of its own, SIGTERM ignored with ignoreTerm.
  pid_t start(std::string& path, bool ignoreTerm = false) {
    path = sleepCopy(dir.path);
    const pid_t pid = path.empty() ? -1 : children.start(path, ignoreTerm);
    EXPECT_GT(pid, 0);
    return pid;
  }
  TestDirectory dir;
  Children children;
};

TEST_F(Wait, WaitReturnsOnceTheProcessHasEndedZombieOrNot) {
  std::string path;
  const pid_t pid = start(path);
  // The copy is this test's child and is not reaped while quelp waits: a
  // zombie has ended.
  const Timed run = quelpTimed({"--wait", baseName(path)});
  EXPECT_EQ(run.result.out, killedLine(pid, path));
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(run.result.exitCode, 0);
  EXPECT_LT(run.seconds, 20);
  EXPECT_TRUE(endedBy(children, pid, SIGTERM));
}

TEST_F(Wait, ProcessThatIgnoresTermDidNotEndWithinTheWait) {
  std::string path, other;
  const pid_t pid = start(path, true);
  const pid_t ends = start(other);
  const Timed run = quelpTimed({"--wait=0.4", baseName(path), baseName(other)});
  EXPECT_EQ(run.result.out, killedLine(pid, path) + killedLine(ends, other));
  EXPECT_EQ(run.result.err, notEnded(pid, path));
  EXPECT_EQ(run.result.exitCode, 3);
  EXPECT_GE(run.seconds, 0.4);
  EXPECT_LT(run.seconds, 20);
  EXPECT_TRUE(children.running(pid));
  EXPECT_TRUE(endedBy(children, ends, SIGTERM));
}

TEST_F(Wait, KillAfterForcesWhatStillRunsAndWaitsForIt) {
  std::string path, other;
  const pid_t pid = start(path, true);
  const pid_t ends = start(other);
  const Timed run = quelpTimed({"--kill-after=0.3", baseName(path), baseName(other)});
  EXPECT_EQ(run.result.out,
            killedLine(pid, path) + killedLine(ends, other) + forcedLine(pid, path));
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(run.result.exitCode, 0);
  EXPECT_GE(run.seconds, 0.3);
  EXPECT_LT(run.seconds, 20);
  EXPECT_TRUE(endedBy(children, pid, SIGKILL));
  EXPECT_TRUE(endedBy(children, ends, SIGTERM));
}

TEST_F(Wait, WaitTimeLimitsTheWaitAfterAForce) {
  std::string path;
  const pid_t pid = start(path, true);
  // Forced at 0.1 s; SIGKILL ends it well before the 10 s limit.
  const Timed run = quelpTimed({"--wait=10", "--kill-after=0.1", baseName(path)});
  EXPECT_EQ(run.result.out, killedLine(pid, path) + forcedLine(pid, path));
  EXPECT_EQ(run.result.exitCode, 0);
  EXPECT_GE(run.seconds, 0.1);
  EXPECT_LT(run.seconds, 10);
  EXPECT_TRUE(endedBy(children, pid, SIGKILL));
}

TEST_F(Wait, WaitEndingBeforeTheForceLeavesItUnforced) {
  std::string path;
  const pid_t pid = start(path, true);
  const Timed run = quelpTimed({"--wait=0.2", "--kill-after=1m", baseName(path)});
  EXPECT_EQ(run.result.out, killedLine(pid, path));
  EXPECT_EQ(run.result.err, notEnded(pid, path));
  EXPECT_EQ(run.result.exitCode, 3);
  EXPECT_GE(run.seconds, 0.2);
  EXPECT_LT(run.seconds, 20);
  EXPECT_TRUE(children.running(pid));
}

TEST_F(Wait, QuietHidesKilledAndForcedButNotWhatDidNotEnd) {
  std::string path, other;
  const pid_t forced = start(path, true);
  const Timed quiet = quelpTimed({"/Q", "--kill-after=0.1", baseName(path)});
  EXPECT_EQ(quiet.result.out, "");
  EXPECT_EQ(quiet.result.err, "");
  EXPECT_EQ(quiet.result.exitCode, 0);
  EXPECT_TRUE(endedBy(children, forced, SIGKILL));

  const pid_t stays = start(other, true);
  const Timed notQuiet = quelpTimed({"/Q", "--wait=0.1", baseName(other)});
  EXPECT_EQ(notQuiet.result.out, "");
  EXPECT_EQ(notQuiet.result.err, notEnded(stays, other));
  EXPECT_EQ(notQuiet.result.exitCode, 3);
}

TEST_F(Wait, ReturnPidWinsOverTheCodeOfWhatDidNotEnd) {
  std::string path;
  const pid_t pid = start(path, true);
  const Timed run = quelpTimed({"/R", "--wait=0.1", baseName(path)});
  EXPECT_EQ(run.result.err, notEnded(pid, path));
  EXPECT_EQ(run.result.exitCode, pid % 256);
}

TEST_F(Wait, RunsThatSignalNothingEndAtOnce) {
  std::string path;
  const pid_t pid = start(path, true);
  const std::string missing = baseName(path) + "x";
  const Timed list = quelpTimed({"/L", "--wait", baseName(path)});
  EXPECT_EQ(list.result.out, line(pid, path));
  EXPECT_EQ(list.result.exitCode, 0);
  const Timed none = quelpTimed({"--wait", "--kill-after=1h", missing});
  EXPECT_EQ(none.result.err,
            "QUELP.Warning:Target process is not found(MODULE:" + missing + ").\n");
  EXPECT_EQ(none.result.exitCode, 0);
  EXPECT_LT(list.seconds + none.seconds, 20);
  EXPECT_TRUE(children.running(pid));
}

TEST_F(Wait, BadDurationsAreUnrecognizedOptionsBeforeAnyKill) {
  std::string path;
  const pid_t pid = start(path);
  // The name stands before the option, so no --kill-after takes it for its value.
  const char* const bad[] = {"--wait=",         "--wait=-1",   "--wait=+1",    "--wait=1e3",
                             "--wait=2x",       "--wait=2ms",  "--wait=.",     "--wait=1.",
                             "--wait= 1",       "--wait=0x10", "--kill-after", "--kill-after=",
                             "--kill-after=1d", "--wait1",     "--waits",      "--kill-after=-0"};
  for (const char* option : bad) {
    SCOPED_TRACE(option);
    const Timed run = quelpTimed({baseName(path), option});
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.result.err, std::string("QUELP.Error:Unrecognized option. ") + option + "\n");
    EXPECT_EQ(run.result.exitCode, 1);
  }
  EXPECT_TRUE(children.running(pid));
}

TEST_F(Wait, GoodDurationsAreAccepted) {
  for (const char* option : {"--wait=2", "--wait=0.5", "--wait=.5", "--wait=1s", "--wait=0.01m",
                             "--wait=1h", "--kill-after=10", "--kill-after=00.250m"}) {
    SCOPED_TRACE(option);
    std::string path;
    const pid_t pid = start(path);
    const Timed run = quelpTimed({option, baseName(path)});
    EXPECT_EQ(run.result.out, killedLine(pid, path));
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_TRUE(endedBy(children, pid, SIGTERM));
  }
}

// Many processes at a descriptor limit far below their number: each kill
// keeps a descriptor, so quelp kills in turns as earlier ones end, losing
// none. (The machine is shared: a few hundred copies show the turns.)
TEST_F(Wait, ManyProcessesAtALowDescriptorLimitAreKilledInTurns) {
  // Its one snapshot by name costs what the machine's table costs.
  RUN_ALONE_IN_PID_NAMESPACE();
  constexpr int count = 300;
  const std::string path = sleepCopy(dir.path);
  ASSERT_FALSE(path.empty());
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = children.start(path);
    ASSERT_GT(pid, 0) << "copy " << i;
    pids.push_back(pid);
  }
  ASSERT_TRUE(waitPastStartTick(pids.back()));
  QuelpRun run;
  run.args = {"--wait", baseName(path)};
  run.wrapper = {"/usr/bin/prlimit", "--nofile=24:24", "--"};
  run.timeoutSeconds = 120;
  const RunResult result = runQuelp(run);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
  // In snapshot order, which is the order of ids.
  std::sort(pids.begin(), pids.end());
  std::string expected;
  for (const pid_t pid : pids)
    expected += killedLine(pid, path);
  EXPECT_EQ(result.out, expected);
  for (const pid_t pid : pids)
    EXPECT_TRUE(endedBy(children, pid, SIGTERM)) << pid;
}

// ---- What became of each process: the system's answer, taken in time ----

// shellTimed: a shell line with $Q naming build/quelp, and how long it took.
Timed shellTimed(const std::string& command) {
  const Clock::time_point start = Clock::now();
  RunResult result = runQuelpShell(command);
  return {result, std::chrono::duration<double>(Clock::now() - start).count()};
}

std::string target(pid_t pid, const std::string& path) {
  return "Target: " + line(pid, path) + quelpPrompt;
}

// The first process ends on its SIGTERM a second before the limit, which
// has passed by then (--wait=0): its end is taken, and only the one that
// ignores SIGTERM did not end.
TEST_F(Wait, EndThatCameBeforeAPassedLimitIsTaken) {
  std::string path, deaf;
  const pid_t ends = start(path);
  const pid_t ignores = start(deaf, true);
  const Timed run = shellTimed("(echo y; sleep 1; echo y) | \"$Q\" --wait=0 /P " + baseName(path) +
                               " " + baseName(deaf));
  EXPECT_EQ(run.result.out, target(ends, path) + killedLine(ends, path) + target(ignores, deaf) +
                                killedLine(ignores, deaf));
  EXPECT_EQ(run.result.err, notEnded(ignores, deaf));
  EXPECT_EQ(run.result.exitCode, 3);
  EXPECT_TRUE(endedBy(children, ends, SIGTERM));
  EXPECT_TRUE(children.running(ignores));
}

// The first process ends on its SIGTERM (a zombie of this test's) and its
// time to be forced passes while the second prompt waits: it is never
// forced; the second, which ignores SIGTERM, is.
TEST_F(Wait, ProcessThatEndedBeforeItsTimeIsNeverForced) {
  std::string path, deaf;
  const pid_t ends = start(path);
  const pid_t ignores = start(deaf, true);
  const Timed run = shellTimed("(echo y; sleep 1; echo y) | \"$Q\" --kill-after=0.2 /P " +
                               baseName(path) + " " + baseName(deaf));
  EXPECT_EQ(run.result.out, target(ends, path) + killedLine(ends, path) + target(ignores, deaf) +
                                killedLine(ignores, deaf) + forcedLine(ignores, deaf));
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(run.result.exitCode, 0);
  EXPECT_TRUE(endedBy(children, ends, SIGTERM));
  EXPECT_TRUE(endedBy(children, ignores, SIGKILL));
}

// At 7 open files one process is kept at a time: the first ignores SIGTERM,
// so no place frees, and each later one cannot be kept and is not signalled
// (it would end on SIGTERM), named in an error. The one limit covers every
// turn: about 2 s in all, where a limit for each turn would take 14 s.
TEST_F(Wait, TurnsShareTheOneLimitAndWhatCannotBeKeptIsNotSignalled) {
  // Its targets are names of its own; alone, no other process can share them.
  RUN_ALONE_IN_PID_NAMESPACE();
  const std::string deaf = sleepCopy(dir.path, "qdeaf");
  const std::string plain = sleepCopy(dir.path, "qplain");
  ASSERT_FALSE(deaf.empty());
  ASSERT_FALSE(plain.empty());
  std::vector<pid_t> deafPids, plainPids;
  deafPids.push_back(children.start(deaf, true));
  ASSERT_GT(deafPids.back(), 0);
  for (int i = 0; i < 6; ++i) {
    plainPids.push_back(children.start(plain));
    ASSERT_GT(plainPids.back(), 0);
  }
  std::sort(deafPids.begin(), deafPids.end());
  std::sort(plainPids.begin(), plainPids.end());
  QuelpRun run;
  run.args = {"--wait=2", "qdeaf", "qplain"};
  run.wrapper = {"/usr/bin/prlimit", "--nofile=6:6", "--"};
  const Clock::time_point begin = Clock::now();
  const RunResult result = runQuelp(run);
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  std::string refused;
  for (const pid_t pid : plainPids)
    refused += "QUELP.Error:Process termination failed(4): " + line(pid, plain);
  EXPECT_EQ(result.out, killedLine(deafPids[0], deaf));
  EXPECT_EQ(result.err, refused + notEnded(deafPids[0], deaf));
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_GE(seconds, 2.0);
  EXPECT_LT(seconds, 13.0); // a limit for each turn would take 14 s
  for (const pid_t pid : plainPids)
    EXPECT_TRUE(children.running(pid)) << pid << " was signalled";
}

// The soft open-file limit is raised to the hard one: 40 processes that
// ignore SIGTERM are all kept at once, killed, and reported as not ended.
TEST_F(Wait, SoftOpenFileLimitIsRaisedToTheHardOne) {
  // Its targets are names of its own; alone, no other process can share them.
  RUN_ALONE_IN_PID_NAMESPACE();
  const std::string path = sleepCopy(dir.path);
  ASSERT_FALSE(path.empty());
  std::vector<pid_t> pids;
  for (int i = 0; i < 40; ++i) {
    const pid_t pid = children.start(path, true);
    ASSERT_GT(pid, 0);
    pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  QuelpRun run;
  run.args = {"--wait=0.3", baseName(path)};
  run.wrapper = {"/usr/bin/prlimit", "--nofile=16:4096", "--"};
  const RunResult result = runQuelp(run);
  std::string killed, notEnd;
  for (const pid_t pid : pids) {
    killed += killedLine(pid, path);
    notEnd += notEnded(pid, path);
  }
  EXPECT_EQ(result.out, killed);
  EXPECT_EQ(result.err, notEnd);
  EXPECT_EQ(result.exitCode, 3);
}

// Where one hold fits (6 open files: three standard ones, /proc, the held
// directory and its exe link), --wait kills in turns as a plain kill does:
// the pidfd takes the exe link's place, the epoll set the directory's, and
// the set goes once none runs.
TEST_F(Wait, FewDescriptorsKillInTurns) {
  // Its targets are names of its own; alone, no other process can share them.
  RUN_ALONE_IN_PID_NAMESPACE();
  for (const char* limit : {"--nofile=6:6", "--nofile=7:7"}) {
    SCOPED_TRACE(limit);
    const std::string path = sleepCopy(dir.path);
    ASSERT_FALSE(path.empty());
    std::vector<pid_t> pids;
    for (int i = 0; i < 3; ++i) {
      const pid_t pid = children.start(path);
      ASSERT_GT(pid, 0);
      pids.push_back(pid);
    }
    std::sort(pids.begin(), pids.end());
    QuelpRun run;
    run.args = {"--wait", baseName(path)};
    run.wrapper = {"/usr/bin/prlimit", limit, "--"};
    const RunResult result = runQuelp(run);
    std::string killed;
    for (const pid_t pid : pids)
      killed += killedLine(pid, path);
    EXPECT_EQ(result.out, killed);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    for (const pid_t pid : pids)
      EXPECT_TRUE(endedBy(children, pid, SIGTERM)) << pid;
  }
}

// Output that fails as the first "Forced: " line is written (a file-size
// limit of 1 KiB (two of sh's blocks), paths of 255 bytes: three lines fit, a fourth does not):
// the processes are looked at once more, and only those still running are
// reported. The one forced as the output failed has ended; the others were
// never forced.
TEST_F(Wait, OutputFailingDuringTheForcingReportsOnlyWhatStillRuns) {
  // Its targets are names of its own; alone, no other process can share them.
  RUN_ALONE_IN_PID_NAMESPACE();
  const std::size_t room = 255 - dir.path.size() - 1;
  std::vector<std::string> paths;
  std::vector<pid_t> pids;
  for (const char letter : {'a', 'b', 'c'}) {
    // Ids in the order of the names: each target names one copy.
    const std::string path = sleepCopy(dir.path, std::string(room - 1, 'q') + letter);
    ASSERT_FALSE(path.empty());
    const pid_t pid = children.start(path, true);
    ASSERT_GT(pid, 0);
    paths.push_back(path);
    pids.push_back(pid);
  }
  std::string command = "trap '' XFSZ; ulimit -f 2; \"$Q\" --kill-after=0.1 --wait=10";
  for (const std::string& path : paths)
    command += " " + baseName(path);
  const RunResult result = runQuelpShell(command + " > " + dir.path + "/out");
  EXPECT_EQ(result.err, notEnded(pids[1], paths[1]) + notEnded(pids[2], paths[2]) +
                            "QUELP.Error:Output failed(29)\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_TRUE(endedBy(children, pids[0], SIGKILL));
  EXPECT_TRUE(children.running(pids[1]));
  EXPECT_TRUE(children.running(pids[2]));
}

// ---- '--' ends the options ----

TEST_F(Wait, DoubleDashMakesAnAbsolutePathATarget) {
  std::string path, other;
  const pid_t listed = start(path);
  const Timed list = quelpTimed({"/L", "--", path});
  EXPECT_EQ(list.result.out, line(listed, path));
  EXPECT_EQ(list.result.err, "");
  EXPECT_EQ(list.result.exitCode, 0);

  const Timed kill = quelpTimed({"--wait", "--", path});
  EXPECT_EQ(kill.result.out, killedLine(listed, path));
  EXPECT_EQ(kill.result.exitCode, 0);
  EXPECT_TRUE(endedBy(children, listed, SIGTERM));
}

TEST_F(Wait, AfterDoubleDashDashAndSlashArgumentsArePatterns) {
  // A copy whose name begins with '-', killed by that name after '--'.
  const std::string copy = sleepCopy(dir.path);
  ASSERT_FALSE(copy.empty());
  const std::string dashed = dir.path + "/-" + baseName(copy).substr(1);
  ASSERT_EQ(::rename(copy.c_str(), dashed.c_str()), 0);
  const pid_t pid = children.start(dashed);
  ASSERT_GT(pid, 0);
  const std::string name = baseName(dashed);
  const Timed refused = quelpTimed({name});
  EXPECT_EQ(refused.result.err, "QUELP.Error:Unrecognized option. " + name + "\n");
  EXPECT_EQ(refused.result.exitCode, 1);
  // /L and a second '--' after '--' are patterns: a module path \L, and a
  // base name --.
  const Timed list = quelpTimed({"/L", "--", name, "/L", "--"});
  EXPECT_EQ(list.result.out, line(pid, dashed));
  EXPECT_EQ(list.result.err, "QUELP.Warning:Target process is not found(MODULE:\\L).\n"
                             "QUELP.Warning:Target process is not found(MODULE:--).\n");
  EXPECT_EQ(list.result.exitCode, 0);
  const Timed kill = quelpTimed({"--", name});
  EXPECT_EQ(kill.result.out, killedLine(pid, dashed));
  EXPECT_EQ(kill.result.exitCode, 0);
  EXPECT_TRUE(endedBy(children, pid, SIGTERM));
}

TEST_F(Wait, DoubleDashAloneLeavesNoTarget) {
  const Timed run = quelpTimed({"--"});
  EXPECT_EQ(run.result.err, "QUELP.Error:Target process is not specified.\n(QUELP /? for help)\n");
  EXPECT_EQ(run.result.exitCode, 1);
}

} // namespace
