// build/quelp against the running Linux system. Every test targets only
// processes it started itself: copies of sleep under names unique to this
// test process, which its teardown kills and reaps whatever happened.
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
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/host_support.h"
#include "tests/support/quelp_run.h"
#include "tests/support/quelp_session.h"
#include "tests/support/test_directory.h"

namespace {

std::string hexLine(pid_t pid, const std::string& module) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04X:", static_cast<unsigned>(pid));
  return buffer + module + "\n";
}

// treeColumn: where the process line of a tree line starts; the pid is
// right-aligned in five columns behind a prefix without digits.
std::size_t treeColumn(const std::string& line) {
  const std::size_t digit = line.find_first_of("0123456789");
  const std::size_t colon = line.find(':', digit);
  if (digit == std::string::npos || colon == std::string::npos)
    return std::string::npos;
  const std::size_t digits = colon - digit;
  return digits >= 5 ? digit : digit - (5 - digits);
}

// CurrentDirectory: changes the working directory for its lifetime.
class CurrentDirectory {
public:
  explicit CurrentDirectory(const std::string& path) {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) != nullptr)
      saved_ = buffer;
    changed_ = chdir(path.c_str()) == 0;
  }
  ~CurrentDirectory() {
    if (!saved_.empty() && chdir(saved_.c_str()) != 0)
      std::perror("chdir back");
  }
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;
  bool changed() const { return changed_; }

private:
  std::string saved_;
  bool changed_ = false;
};

class HostQuelp : public testing::Test {
protected:
  void SetUp() override {
    // Readable and searchable by everyone (TestDirectory's 0755): the
    // refused-kill test runs quelp from here as another user.
    ASSERT_FALSE(directory_.path.empty());
  }

  // sleepCopy: a copy of sleep under a name no other test process uses, in
  // the test's directory or a subdirectory of it.
  std::string sleepCopy(const std::string& subdirectory = "") {
    std::string where = directory_.path;
    if (!subdirectory.empty()) {
      where += "/" + subdirectory;
      mkdir(where.c_str(), 0755);
    }
    const std::string copy = ::sleepCopy(where);
    EXPECT_NE(copy, "") << "/bin/sleep -> " << where << ": " << std::strerror(errno);
    return copy;
  }

  void copyExecutableTo(const std::string& from, const std::string& to) {
    EXPECT_TRUE(copyExecutable(from, to)) << from << " -> " << to << ": " << std::strerror(errno);
  }

  // startSleep: runs the copy as "sleep 300"; returns once it is exec'd, so
  // that its /proc entry names the copy, not this test.
  pid_t startSleep(const std::string& path) {
    const pid_t pid = children_.start(path);
    const int error = errno;
    EXPECT_GT(pid, 0) << "exec of " << path << " failed: " << std::strerror(error);
    return pid;
  }

  // A child that ended is no longer ours to kill.
  void expectTerminated(pid_t pid) {
    EXPECT_TRUE(children_.terminatedBySigterm(pid)) << "process " << pid << " was not terminated";
  }

  void expectRunning(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "process " << pid << " ended";
  }

  RunResult quelp(const std::vector<std::string>& args, const std::string& input = "",
                  bool closeInput = true) {
    QuelpRun run;
    run.args = args;
    run.input = input;
    run.keepInputOpen = !closeInput;
    return runQuelp(run);
  }

  TestDirectory directory_;
  Children children_; // declared after the directory: they end before it goes
};

TEST_F(HostQuelp, ListsByName) {
  const std::string copy = sleepCopy();
  const pid_t pid = startSleep(copy);
  const RunResult run = quelp({"/L", baseName(copy)});
  EXPECT_EQ(run.out, decimalLine(pid, programNotation(copy)));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  expectRunning(pid);
}

TEST_F(HostQuelp, TreeNestsChildUnderThisTest) {
  const std::string copy = sleepCopy();
  const pid_t pid = startSleep(copy);
  const RunResult run = quelp({"/L+"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");

  // Lines are compared without their line feed.
  std::string selfLine = decimalLine(getpid(), programNotation(realPath("/proc/self/exe")));
  std::string childLine = decimalLine(pid, programNotation(copy));
  selfLine.pop_back();
  childLine.pop_back();
  const auto endsWith = [](const std::string& line, const std::string& tail) {
    return line.size() >= tail.size() &&
           line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
  };
  const std::vector<std::string> lines = splitLines(run.out);
  const auto self = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& line) { return endsWith(line, selfLine); });
  ASSERT_NE(self, lines.end()) << run.out;
  const std::size_t selfColumn = treeColumn(*self);
  bool found = false;
  for (auto line = self + 1; line != lines.end() && treeColumn(*line) > selfColumn; ++line) {
    if (endsWith(*line, childLine)) {
      EXPECT_EQ(treeColumn(*line), selfColumn + 2) << *line;
      found = true;
    }
  }
  EXPECT_TRUE(found) << "child not drawn below this test:\n" << run.out;
  expectRunning(pid);
}

TEST_F(HostQuelp, KillsByPid) {
  const std::string copy = sleepCopy();
  const pid_t pid = startSleep(copy);
  const RunResult run = quelp({std::to_string(pid)});
  EXPECT_EQ(run.out, "Killed: " + decimalLine(pid, programNotation(copy)));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  expectTerminated(pid);
}

// A plain name kills every process of that name without asking (standard
// input is closed: asking would read end of input and quit).
TEST_F(HostQuelp, KillsEveryCopyOfAName) {
  const std::string copy = sleepCopy();
  std::vector<pid_t> pids;
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) {
    pids.push_back(startSleep(copy));
    expected.push_back("Killed: " + decimalLine(pids.back(), programNotation(copy)));
  }
  const RunResult run = quelp({baseName(copy)});
  std::vector<std::string> lines = splitLines(run.out);
  for (std::string& line : lines)
    line += "\n";
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  for (const pid_t pid : pids)
    expectTerminated(pid);
}

// A pattern with a directory part matches whole paths: the copy of the same
// name in another directory is left alone.
TEST_F(HostQuelp, FullPathPatternKillsOnlyThatDirectory) {
  const std::string copy = sleepCopy();
  const std::string twin = directory_.path + "/twin/" + baseName(copy);
  mkdir((directory_.path + "/twin").c_str(), 0755);
  copyExecutableTo(copy, twin);
  const pid_t pid = startSleep(copy);
  const pid_t twinPid = startSleep(twin);
  ASSERT_TRUE(waitPastStartTick(twinPid));
  const RunResult run = quelp({programNotation(copy)});
  EXPECT_EQ(run.out, "Killed: " + decimalLine(pid, programNotation(copy)));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  expectTerminated(pid);
  expectRunning(twinPid);
}

TEST_F(HostQuelp, RelativePatternsExpandAgainstCurrentDirectory) {
  const std::string copy = sleepCopy("sub");
  const std::string sub = directory_.path + "/sub";
  const std::string line = programNotation(copy);
  {
    const pid_t pid = startSleep(copy);
    CurrentDirectory cwd(sub);
    ASSERT_TRUE(cwd.changed());
    const RunResult run = quelp({".\\" + baseName(copy)});
    EXPECT_EQ(run.out, "Killed: " + decimalLine(pid, line));
    EXPECT_EQ(run.err, "");
    expectTerminated(pid);
  }
  {
    const pid_t pid = startSleep(copy);
    CurrentDirectory cwd(directory_.path);
    ASSERT_TRUE(cwd.changed());
    const RunResult run = quelp({"sub\\..\\sub\\" + baseName(copy)});
    EXPECT_EQ(run.out, "Killed: " + decimalLine(pid, line));
    EXPECT_EQ(run.err, "");
    expectTerminated(pid);
  }
}

struct AnswerCase {
  const char* name;
  const char* input;
  bool killed;
  int exitCode;
  const char* err;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class HostAnswer : public HostQuelp, public testing::WithParamInterface<AnswerCase> {};

TEST_P(HostAnswer, WildcardAsksFirst) {
  const AnswerCase& c = GetParam();
  const std::string copy = sleepCopy();
  const pid_t pid = startSleep(copy);
  const std::string line = decimalLine(pid, programNotation(copy));
  const RunResult run = quelp({baseName(copy) + "*"}, c.input, false);
  EXPECT_EQ(run.out, "Target: " + line + quelpPrompt + (c.killed ? "Killed: " + line : ""));
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.exitCode, c.exitCode);
  if (c.killed)
    expectTerminated(pid);
  else
    expectRunning(pid);
}

const AnswerCase answerCases[] = {
    {"Yes", "y\n", true, 0, ""},
    {"No", "n\n", false, 0, ""},
    {"Quit", "q\n", false, 1, "QUELP.Information:Terminate by user.\n"},
};
INSTANTIATE_TEST_SUITE_P(Answers, HostAnswer, testing::ValuesIn(answerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostQuelp, AnswerAllKillsTheRestWithoutAsking) {
  const std::string copy = sleepCopy();
  std::vector<pid_t> pids{startSleep(copy), startSleep(copy)};
  // The snapshot walks /proc in ascending pid order.
  std::sort(pids.begin(), pids.end());
  const std::string first = decimalLine(pids[0], programNotation(copy));
  const std::string second = decimalLine(pids[1], programNotation(copy));
  std::string pattern = baseName(copy);
  pattern.back() = '?';
  const RunResult run = quelp({pattern}, "a\n", false);
  EXPECT_EQ(run.out, "Target: " + first + quelpPrompt + "Killed: " + first + "Killed: " + second);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  expectTerminated(pids[0]);
  expectTerminated(pids[1]);
}

// Linux keeps eight bits of an exit status.
TEST_F(HostQuelp, ReturnPidModulo256) {
  const std::string copy = sleepCopy();
  const pid_t pid = startSleep(copy);
  const RunResult run = quelp({"/R", "/Q", std::to_string(pid)});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.exitCode, pid % 256);
  expectTerminated(pid);
}

TEST_F(HostQuelp, HexPids) {
  const std::string copy = sleepCopy();
  const pid_t pid = startSleep(copy);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(pid));
  const std::string line = hexLine(pid, programNotation(copy));
  const RunResult list = quelp({"/X", "/L", hex});
  EXPECT_EQ(list.out, line);
  EXPECT_EQ(list.exitCode, 0);
  expectRunning(pid);
  const RunResult run = quelp({hex, "/X"});
  EXPECT_EQ(run.out, "Killed: " + line);
  EXPECT_EQ(run.err, "");
  expectTerminated(pid);
}

// A process of another user is not killed, and the refusal is reported.
// Without the link to its executable, the process shows its short name.
TEST_F(HostQuelp, RefusedKillIsReported) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root: runs quelp as user nobody against a process of root";
  const std::string copy = sleepCopy();
  const pid_t pid = startSleep(copy);
  // A copy of quelp that user nobody may run, wherever the build tree is.
  const std::string quelpCopy = directory_.path + "/quelp";
  copyExecutableTo(quelpBinary(), quelpCopy);
  std::string shortName = readFile("/proc/" + std::to_string(pid) + "/comm");
  if (!shortName.empty() && shortName.back() == '\n')
    shortName.pop_back();
  QuelpRun asNobody;
  asNobody.program = quelpCopy;
  asNobody.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  asNobody.args = {std::to_string(pid)};
  asNobody.directory = "/";
  const RunResult run = runQuelp(asNobody);
  ASSERT_EQ(run.err.find("setpriv"), std::string::npos) << "could not become nobody";
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "QUELP.Error:Process termination failed(5): " + decimalLine(pid, shortName));
  EXPECT_EQ(run.exitCode, 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  expectRunning(pid);
}

} // namespace
