// The pid-reuse proof on the real host: quelp takes its snapshot and waits
// at the prompt; the process it asks about ends and a new process gets the
// same id (and the same executable); the answer y must then kill nothing.
// And the case a check of start times could not tell: while quelp asks
// about one process, a second one it selected ends and its id goes, within
// the same clock tick, to a process of another executable; that id must be
// refused when its turn comes.
//
// The swap needs a pid namespace of its own, where writing ns_last_pid
// decides the next id without racing the rest of the system, so the test
// runs this binary again under `unshare --pid --fork --mount-proc` in a
// helper mode (chosen by an environment variable before GoogleTest starts).
// The helper is pid 1 there: when it ends, the kernel kills whatever it
// started, so nothing outlives a run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/host_support.h"
#include "tests/support/run_process.h"
#include "tests/support/test_directory.h"

namespace {

constexpr const char* helperVariable = "QUELP_PID_REUSE_HELPER"; // the helper's result directory
constexpr const char* copyVariable = "QUELP_PID_REUSE_COPY";     // the copy of sleep to run
constexpr const char* modeVariable = "QUELP_PID_REUSE_MODE";     // control, pid, pattern or tick
constexpr const char* otherVariable = "QUELP_PID_REUSE_OTHER";   // another executable, for tick
constexpr const char* filesVariable = "QUELP_PID_REUSE_FILES";   // quelp's open-file limit, or ""
const std::string prompt = "\tAre you sure?(Y=yes,N=no,A=all,Q=quit) ";

using Clock = std::chrono::steady_clock;

// ---- The helper, inside the namespace ----

// Session: quelp with its three standard streams on pipes.
struct Session {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
  std::string outText, errText;
};

bool startQuelp(Session& session, const std::string& target, bool askAlways, rlim_t files) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    return false;
  const std::string program = QUELP_BINARY;
  std::vector<std::string> args{program};
  if (askAlways)
    args.push_back("/P");
  args.push_back(target);
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  const char* envp[] = {"LC_ALL=C", "PATH=/usr/bin:/bin", nullptr};
  session.pid = fork();
  if (session.pid == 0) {
    if (files != 0) {
      const rlimit limit{files, files};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    // A pipe end may already sit on its standard stream (the helper runs with
    // standard input closed): then it only has to survive the exec.
    const int ends[3] = {in[0], out[1], err[1]};
    for (int stream = 0; stream < 3; ++stream) {
      if (ends[stream] == stream)
        fcntl(stream, F_SETFD, 0);
      else
        dup2(ends[stream], stream);
    }
    execve(program.c_str(), argv.data(), const_cast<char* const*>(envp));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  session.in = in[1];
  session.out = out[0];
  session.err = err[0];
  return session.pid > 0;
}

// pump: reads what both output pipes hold, waiting up to the deadline; false
// once both are at end of file.
bool pump(Session& session, Clock::time_point deadline) {
  pollfd fds[2] = {{session.out, POLLIN, 0}, {session.err, POLLIN, 0}};
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0 || (session.out < 0 && session.err < 0))
    return false;
  if (poll(fds, 2, static_cast<int>(left.count())) <= 0)
    return true;
  int* ends[2] = {&session.out, &session.err};
  std::string* texts[2] = {&session.outText, &session.errText};
  for (int i = 0; i < 2; ++i) {
    if (*ends[i] < 0 || fds[i].revents == 0)
      continue;
    char buffer[4096];
    const ssize_t got = read(*ends[i], buffer, sizeof buffer);
    if (got > 0) {
      texts[i]->append(buffer, static_cast<std::size_t>(got));
    } else {
      close(*ends[i]);
      *ends[i] = -1;
    }
  }
  return true;
}

// replaceWithSameId: ends first and starts the copy again until the new
// process has first's id; its pid, or -1 with the reason in why. With
// sameTick the new process follows at once, within the clock tick.
pid_t replaceWithSameId(pid_t first, const std::string& copy, std::string& why,
                        bool sameTick = false) {
  endChild(first);
  // Let a few ticks pass so that the new process is newer, or none at all.
  if (!sameTick)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int attempt = 0; attempt < 8; ++attempt) {
    {
      const std::unique_ptr<std::FILE, int (*)(std::FILE*)> last(
          std::fopen("/proc/sys/kernel/ns_last_pid", "w"), std::fclose);
      if (!last || std::fprintf(last.get(), "%d", static_cast<int>(first) - 1) < 0) {
        why = std::string("skip=cannot write ns_last_pid: ") + std::strerror(errno);
        return -1;
      }
    }
    const pid_t second = startSleep(copy);
    if (second == first)
      return second;
    endChild(second);
  }
  why = "fail=the id was not given again";
  return -1;
}

enum class Mode { Control, ReusedPid, ReusedPattern, ReusedInTheSameTick };

// runHelper: the whole scenario; the results go to files in directory.
int runHelper(const std::string& directory) {
  const std::string copy = std::getenv(copyVariable) ? std::getenv(copyVariable) : "";
  const std::string modeName = std::getenv(modeVariable) ? std::getenv(modeVariable) : "";
  const Mode mode = modeName == "control"   ? Mode::Control
                    : modeName == "pattern" ? Mode::ReusedPattern
                    : modeName == "tick"    ? Mode::ReusedInTheSameTick
                                            : Mode::ReusedPid;
  const std::string other = std::getenv(otherVariable) ? std::getenv(otherVariable) : "";
  const char* files = std::getenv(filesVariable);
  const rlim_t fileLimit = files != nullptr ? std::strtoul(files, nullptr, 10) : 0;
  std::ostringstream status;
  const auto finish = [&](Session& session) {
    writeFile(directory + "/status", status.str());
    writeFile(directory + "/out", session.outText);
    writeFile(directory + "/err", session.errText);
    return 0;
  };

  Session session;
  const pid_t first = startSleep(copy);
  if (first < 0) {
    status << "fail=cannot start " << copy << "\n";
    return finish(session);
  }
  status << "first=" << first << "\n";
  // The tick case selects two processes; the second is swapped while quelp
  // asks about the first.
  pid_t later = -1;
  if (mode == Mode::ReusedInTheSameTick) {
    later = startSleep(copy);
    if (later < 0) {
      status << "fail=cannot start a second " << copy << "\n";
      return finish(session);
    }
    status << "later=" << later << "\n";
  }
  const bool byPattern = mode == Mode::ReusedPattern || mode == Mode::ReusedInTheSameTick;
  if (!startQuelp(session, byPattern ? baseName(copy) + "*" : std::to_string(first), !byPattern,
                  fileLimit)) {
    status << "fail=cannot start quelp\n";
    return finish(session);
  }
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (session.outText.find(prompt) == std::string::npos && pump(session, deadline)) {
  }
  if (session.outText.find(prompt) == std::string::npos) {
    status << "fail=quelp did not ask\n";
    return finish(session);
  }

  pid_t second = -1;
  if (mode == Mode::ReusedInTheSameTick) {
    std::string why;
    second = replaceWithSameId(later, other, why, true);
    if (second < 0) {
      status << why << "\n";
      return finish(session);
    }
    // Yes to the first, which is killed; then the second's turn.
    (void)!write(session.in, "y\n", 2);
    while (session.outText.find("Killed: ") == std::string::npos ||
           session.outText.rfind(prompt) < session.outText.find("Killed: ")) {
      if (!pump(session, deadline))
        break;
      if (session.errText.find("303") != std::string::npos)
        break;
    }
  } else if (mode != Mode::Control) {
    std::string why;
    second = replaceWithSameId(first, copy, why);
    if (second < 0) {
      status << why << "\n";
      return finish(session);
    }
  }
  (void)!write(session.in, "y\n", 2);
  close(session.in);
  while (pump(session, deadline)) {
  }
  int quelpStatus = 0;
  while (waitpid(session.pid, &quelpStatus, WNOHANG) != session.pid) {
    if (Clock::now() > deadline) {
      status << "fail=quelp did not end\n";
      return finish(session);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  status << "exit=" << (WIFEXITED(quelpStatus) ? WEXITSTATUS(quelpStatus) : 128) << "\n";
  if (mode == Mode::Control || mode == Mode::ReusedInTheSameTick) {
    int firstStatus = 0;
    while (waitpid(first, &firstStatus, WNOHANG) != first && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    status << "terminated="
           << (WIFSIGNALED(firstStatus) && WTERMSIG(firstStatus) == SIGTERM ? 1 : 0) << "\n";
    endChild(first);
  }
  if (mode != Mode::Control) {
    status << "alive=" << (waitpid(second, nullptr, WNOHANG) == 0 ? 1 : 0) << "\n";
    endChild(second);
  }
  return finish(session);
}

// Chosen before GoogleTest's main runs: a helper never reaches the tests.
[[maybe_unused]] const bool helperMode = [] {
  if (const char* directory = std::getenv(helperVariable))
    std::_Exit(runHelper(directory));
  return false;
}();

// ---- The tests, outside ----

constexpr const char* unsharePath = "/usr/bin/unshare";

class PidReuse : public testing::Test {
protected:
  void SetUp() override {
    RunRequest probe;
    probe.program = unsharePath;
    probe.args = {"--pid", "--fork", "--mount-proc", "/bin/true"};
    probe.closeInput = true;
    const RunResult run = runProcess(probe);
    if (run.exitCode != 0)
      GTEST_SKIP() << "a private pid namespace is not permitted here (run as root): unshare "
                      "--pid --fork --mount-proc gave exit code "
                   << run.exitCode << ": " << run.err;
    ASSERT_FALSE(directory_.path.empty());
    copy_ = sleepCopy(directory_.path);
    ASSERT_NE(copy_, "") << std::strerror(errno);
    other_ = sleepCopy(directory_.path);
    ASSERT_NE(other_, "") << std::strerror(errno);
  }

  // runScenario: the helper's status lines as key and value.
  std::map<std::string, std::string> runScenario(const std::string& mode, int files) {
    RunRequest request;
    request.program = unsharePath;
    request.args = {"--pid", "--fork", "--mount-proc", realPath("/proc/self/exe")};
    request.env = {std::string(helperVariable) + "=" + directory_.path,
                   std::string(copyVariable) + "=" + copy_,
                   std::string(modeVariable) + "=" + mode,
                   std::string(filesVariable) + "=" + std::to_string(files),
                   std::string(otherVariable) + "=" + other_,
                   "PATH=/usr/bin:/bin"};
    request.closeInput = true;
    request.timeoutSeconds = 60;
    const RunResult run = runProcess(request);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::map<std::string, std::string> status;
    std::istringstream lines(readFile(directory_.path + "/status"));
    for (std::string line; std::getline(lines, line);) {
      const std::size_t equals = line.find('=');
      if (equals != std::string::npos)
        status[line.substr(0, equals)] = line.substr(equals + 1);
    }
    out_ = readFile(directory_.path + "/out");
    err_ = readFile(directory_.path + "/err");
    return status;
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
  EXPECT_EQ(status["exit"], "0");
  if (std::string(c.mode) == "tick") {
    const std::string later = decimalLine(std::stoi(status["later"]), programNotation(copy_));
    EXPECT_EQ(out_, "Target: " + line + prompt + "Killed: " + line);
    EXPECT_EQ(err_, "QUELP.Error:Process termination failed(303): " + later);
    EXPECT_EQ(status["terminated"], "1");
    EXPECT_EQ(status["alive"], "1") << "the process that took over the id was killed";
    return;
  }
  if (std::string(c.mode) == "control") {
    EXPECT_EQ(out_, "Target: " + line + prompt + "Killed: " + line);
    EXPECT_EQ(err_, "");
    EXPECT_EQ(status["terminated"], "1");
    return;
  }
  EXPECT_EQ(out_, "Target: " + line + prompt);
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

} // namespace
