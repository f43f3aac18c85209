// The pid-reuse proof on the real host: quelp takes its snapshot and waits
// at the prompt; the process it asks about ends and a new process gets the
// same id (and the same executable); the answer y must then kill nothing.
// And the case a check of start times could not tell: while quelp asks
// about one process, a second one it selected ends and its id goes, within
// the same clock tick, to a process of another executable; that id must be
// refused when its turn comes.
//
// The swap needs a pid namespace of its own (tests/support/pid_namespace.h).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "tests/support/host_support.h"
#include "tests/support/pid_namespace.h"
#include "tests/support/quelp_session.h"
#include "tests/support/test_directory.h"

namespace {

constexpr const char* helperVariable = "QUELP_PID_REUSE_HELPER"; // the helper's result directory
constexpr const char* copyVariable = "QUELP_PID_REUSE_COPY";     // the copy of sleep to run
constexpr const char* modeVariable = "QUELP_PID_REUSE_MODE";   // control, pid, pattern, tick, wait
constexpr const char* otherVariable = "QUELP_PID_REUSE_OTHER"; // another executable, for tick
constexpr const char* filesVariable = "QUELP_PID_REUSE_FILES"; // quelp's open-file limit, or ""

// ---- The helper, inside the namespace ----

enum class Mode { Control, ReusedPid, ReusedPattern, ReusedInTheSameTick, ReusedWhileWaiting };

// runWaitHelper: quelp --kill-after waits for two processes that ignore
// SIGTERM; the first ends (by the helper) and its id goes to a new process
// while quelp waits for the second: the new one is neither forced nor
// waited for.
int runWaitHelper(const std::string& copy, const std::string& other, rlim_t fileLimit,
                  HelperReport& report) {
  QuelpSession session;
  const auto finish = [&] { return report.save(session.outText, session.errText); };
  const pid_t first = startSleep(copy, true);
  const pid_t second = startSleep(other, true);
  if (first < 0 || second < 0) {
    report.add("fail", "cannot start the copies");
    return finish();
  }
  report.add("first", std::to_string(first));
  report.add("second", std::to_string(second));
  const auto start = SessionClock::now();
  const auto deadline = start + std::chrono::seconds(30);
  if (!startQuelp(session, {"--kill-after=4", std::to_string(first), std::to_string(second)},
                  fileLimit) ||
      !waitForOutput(session, "Killed: ", deadline)) {
    report.add("fail", "quelp did not kill");
    return finish();
  }
  std::string why;
  const pid_t newer = replaceWithSameId(first, copy, why);
  if (newer < 0) {
    report.add(why.substr(0, why.find('=')), why.substr(why.find('=') + 1));
    return finish();
  }
  // The swap must be over long before the first would have been forced.
  report.add("swapped", SessionClock::now() - start < std::chrono::seconds(3) ? "1" : "0");
  const int exitCode = finishSession(session, deadline);
  report.add("exit", std::to_string(exitCode));
  int status = 0;
  report.add("forced", waitpid(second, &status, 0) == second && WIFSIGNALED(status) &&
                               WTERMSIG(status) == SIGKILL
                           ? "1"
                           : "0");
  report.add("alive", waitpid(newer, nullptr, WNOHANG) == 0 ? "1" : "0");
  endChild(newer);
  return finish();
}

// runHelper: the whole scenario; the results go to files in directory.
int runHelper(const std::string& directory) {
  const std::string copy = std::getenv(copyVariable) ? std::getenv(copyVariable) : "";
  const std::string modeName = std::getenv(modeVariable) ? std::getenv(modeVariable) : "";
  const Mode mode = modeName == "control"   ? Mode::Control
                    : modeName == "pattern" ? Mode::ReusedPattern
                    : modeName == "tick"    ? Mode::ReusedInTheSameTick
                    : modeName == "wait"    ? Mode::ReusedWhileWaiting
                                            : Mode::ReusedPid;
  const std::string other = std::getenv(otherVariable) ? std::getenv(otherVariable) : "";
  const char* files = std::getenv(filesVariable);
  const rlim_t fileLimit = files != nullptr ? std::strtoul(files, nullptr, 10) : 0;
  HelperReport report{directory, ""};
  if (mode == Mode::ReusedWhileWaiting)
    return runWaitHelper(copy, other, fileLimit, report);
  QuelpSession session;
  const auto finish = [&] { return report.save(session.outText, session.errText); };

  const pid_t first = startSleep(copy);
  if (first < 0) {
    report.add("fail", "cannot start " + copy);
    return finish();
  }
  report.add("first", std::to_string(first));
  // The tick case selects two processes; the second is swapped while quelp
  // asks about the first.
  pid_t later = -1;
  if (mode == Mode::ReusedInTheSameTick) {
    later = startSleep(copy);
    if (later < 0) {
      report.add("fail", "cannot start a second " + copy);
      return finish();
    }
    report.add("later", std::to_string(later));
  }
  const bool byPattern = mode == Mode::ReusedPattern || mode == Mode::ReusedInTheSameTick;
  std::vector<std::string> args;
  if (!byPattern)
    args.push_back("/P");
  args.push_back(byPattern ? baseName(copy) + "*" : std::to_string(first));
  if (!startQuelp(session, args, fileLimit)) {
    report.add("fail", "cannot start quelp");
    return finish();
  }
  const auto deadline = SessionClock::now() + std::chrono::seconds(20);
  if (!waitForOutput(session, quelpPrompt, deadline)) {
    report.add("fail", "quelp did not ask");
    return finish();
  }

  pid_t second = -1;
  if (mode == Mode::ReusedInTheSameTick) {
    std::string why;
    second = replaceWithSameId(later, other, why, true);
    if (second < 0) {
      report.add(why.substr(0, why.find('=')), why.substr(why.find('=') + 1));
      return finish();
    }
    // Yes to the first, which is killed; then the second's turn.
    answer(session, "y\n");
    while (session.outText.find("Killed: ") == std::string::npos ||
           session.outText.rfind(quelpPrompt) < session.outText.find("Killed: ")) {
      if (!pumpSession(session, deadline))
        break;
      if (session.errText.find("303") != std::string::npos)
        break;
    }
  } else if (mode != Mode::Control) {
    std::string why;
    second = replaceWithSameId(first, copy, why);
    if (second < 0) {
      report.add(why.substr(0, why.find('=')), why.substr(why.find('=') + 1));
      return finish();
    }
  }
  answer(session, "y\n");
  const int exitCode = finishSession(session, deadline);
  if (exitCode < 0) {
    report.add("fail", "quelp did not end");
    return finish();
  }
  report.add("exit", std::to_string(exitCode));
  if (mode == Mode::Control || mode == Mode::ReusedInTheSameTick) {
    int firstStatus = 0;
    while (waitpid(first, &firstStatus, WNOHANG) != first && SessionClock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    report.add("terminated",
               WIFSIGNALED(firstStatus) && WTERMSIG(firstStatus) == SIGTERM ? "1" : "0");
    endChild(first);
  }
  if (mode != Mode::Control) {
    report.add("alive", waitpid(second, nullptr, WNOHANG) == 0 ? "1" : "0");
    endChild(second);
  }
  return finish();
}

// Chosen before GoogleTest's main runs: a helper never reaches the tests.
[[maybe_unused]] const bool helperMode = [] {
  if (const char* directory = std::getenv(helperVariable))
    std::_Exit(runHelper(directory));
  return false;
}();

// ---- The tests, outside ----

class PidReuse : public testing::Test {
protected:
  void SetUp() override {
    if (const std::string why = pidNamespaceSkipReason(); !why.empty())
      GTEST_SKIP() << why;
    ASSERT_FALSE(directory_.path.empty());
    copy_ = sleepCopy(directory_.path);
    ASSERT_NE(copy_, "") << std::strerror(errno);
    other_ = sleepCopy(directory_.path);
    ASSERT_NE(other_, "") << std::strerror(errno);
  }

  // runScenario: the helper's status lines as key and value.
  std::map<std::string, std::string> runScenario(const std::string& mode, int files) {
    HelperRun run = runInPidNamespace({std::string(helperVariable) + "=" + directory_.path,
                                       std::string(copyVariable) + "=" + copy_,
                                       std::string(modeVariable) + "=" + mode,
                                       std::string(filesVariable) + "=" + std::to_string(files),
                                       std::string(otherVariable) + "=" + other_},
                                      directory_.path);
    out_ = run.out;
    err_ = run.err;
    return run.status;
  }

  TestDirectory directory_;
  std::string copy_, other_, out_, err_;
};

struct ReuseCase {
  const char* mode; // control: no swap
  int files;        // quelp's open-file limit; 0: as inherited
  const char* name;
};

void PrintTo(const ReuseCase& c, std::ostream* os) {
  *os << c.name;
}

class PidReuseCases : public PidReuse, public testing::WithParamInterface<ReuseCase> {};

TEST_P(PidReuseCases, AnswerKillsOnlyTheProcessAskedAbout) {
  const ReuseCase& c = GetParam();
  auto status = runScenario(c.mode, c.files);
  if (status.count("skip") != 0)
    GTEST_SKIP() << status["skip"];
  ASSERT_EQ(status.count("fail"), 0u) << status["fail"] << "\nout: " << out_ << "\nerr: " << err_;
  const std::string line = decimalLine(std::stoi(status["first"]), programNotation(copy_));
  // A termination that failed: the exit code says so.
  EXPECT_EQ(status["exit"], std::string(c.mode) == "control" ? "0" : "3");
  if (std::string(c.mode) == "tick") {
    const std::string later = decimalLine(std::stoi(status["later"]), programNotation(copy_));
    EXPECT_EQ(out_, "Target: " + line + quelpPrompt + "Killed: " + line);
    EXPECT_EQ(err_, "QUELP.Error:Process termination failed(303): " + later);
    EXPECT_EQ(status["terminated"], "1");
    EXPECT_EQ(status["alive"], "1") << "the process that took over the id was killed";
    return;
  }
  if (std::string(c.mode) == "control") {
    EXPECT_EQ(out_, "Target: " + line + quelpPrompt + "Killed: " + line);
    EXPECT_EQ(err_, "");
    EXPECT_EQ(status["terminated"], "1");
    return;
  }
  EXPECT_EQ(out_, "Target: " + line + quelpPrompt);
  EXPECT_EQ(err_, "QUELP.Error:Process termination failed(303): " + line);
  EXPECT_EQ(status["alive"], "1") << "the process that took over the id was killed";
}

// However few descriptors quelp has, the one it holds a process by is enough.
const ReuseCase reuseCases[] = {
    {"control", 0, "ControlKills"}, // without a swap the same dialogue kills
    {"control", 8, "ControlKillsWithEightFiles"},
    {"pid", 0, "ById"},       // quelp /P PID
    {"pattern", 0, "ByName"}, // quelp 'NAME*', which asks for every entry
    {"pid", 8, "ByIdWithEightFiles"},
    {"pattern", 8, "ByNameWithEightFiles"},
    {"tick", 20, "ByAnotherProgramInTheSameTickWithTwentyFiles"},
};
INSTANTIATE_TEST_SUITE_P(Reuse, PidReuseCases, testing::ValuesIn(reuseCases),
                         [](const auto& info) { return std::string(info.param.name); });

class PidReuseWhileWaiting : public PidReuse, public testing::WithParamInterface<int> {};

TEST_P(PidReuseWhileWaiting, NewProcessUnderTheIdIsNeitherForcedNorWaitedFor) {
  auto status = runScenario("wait", GetParam());
  if (status.count("skip") != 0)
    GTEST_SKIP() << status["skip"];
  ASSERT_EQ(status.count("fail"), 0u) << status["fail"] << "\nout: " << out_ << "\nerr: " << err_;
  ASSERT_EQ(status["swapped"], "1") << "the swap took too long to prove anything";
  const std::string first = decimalLine(std::stoi(status["first"]), programNotation(copy_));
  const std::string second = decimalLine(std::stoi(status["second"]), programNotation(other_));
  EXPECT_EQ(out_, "Killed: " + first + "Killed: " + second + "Forced: " + second);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(status["exit"], "0");
  EXPECT_EQ(status["forced"], "1");
  EXPECT_EQ(status["alive"], "1") << "the process that took over the id was signalled";
}

// With eight descriptors the first takes the last one, and the second is
// held only once the first has ended and given its descriptor back.
INSTANTIATE_TEST_SUITE_P(Reuse, PidReuseWhileWaiting, testing::Values(0, 8), [](const auto& info) {
  return info.param == 0 ? std::string("WithTheFilesItHas") : std::string("InTurnsWithEightFiles");
});

} // namespace
