// The hold on the real host: `quelp /P D V` asks about D while something
// happens to V, and the answer y must kill D and then reach V only if V is
// still the very process the snapshot listed, running what it listed:
//   thread     V ends and its id goes to a thread of a new process of V's program
//   same       V ends and its id goes to a new process of V's program
//   lookalike  V execs a file whose shown name is V's (a\b beside a/b, LF beside '?')
//   mount      another process's /proc directory is mounted over /proc/V
//   forged     a directory of another file system, with V's stat line and
//              exe link copied into it, is mounted over /proc/V
//   recreated  the kernel drops V's /proc entry and makes it anew: V is still V
// Ids are handed out in a pid namespace of the scenario's own (ns_last_pid).
// V runs a copy of this binary in a role (idle, or a thread with a chosen
// id, or an exec on demand) where a copy of sleep could not do it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/host_support.h"
#include "tests/support/pid_namespace.h"
#include "tests/support/quelp_session.h"
#include "tests/support/test_directory.h"

namespace {

constexpr const char* helperVariable = "QUELP_HOLD_HELPER"; // the helper's result directory
constexpr const char* caseVariable = "QUELP_HOLD_CASE";     // the scenario
constexpr const char* sleepVariable = "QUELP_HOLD_SLEEP";   // a copy of sleep
constexpr const char* selfVariable = "QUELP_HOLD_SELF";     // a copy of this binary
constexpr const char* fromVariable = "QUELP_HOLD_FROM";     // lookalike: V's copy of this binary
constexpr const char* toVariable = "QUELP_HOLD_TO";         // lookalike: the sleep copy V execs
constexpr const char* roleVariable = "QUELP_HOLD_ROLE";     // idle, thread or exec
constexpr const char* tidVariable = "QUELP_HOLD_TID";       // thread: the thread's id
constexpr const char* execVariable = "QUELP_HOLD_EXEC";     // exec: the program

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// ---- The roles, in copies of this binary ----

[[noreturn]] void idle() {
  for (int i = 0; i < 300; ++i)
    ::sleep(1);
  std::_Exit(0);
}

// runRole: idle; a thread whose id is QUELP_HOLD_TID, then idle; or wait for
// a byte on standard input, then exec QUELP_HOLD_EXEC.
[[noreturn]] void runRole(const std::string& role) {
  if (role == "thread") {
    std::string why;
    if (!setNextPid(std::atoi(variable(tidVariable).c_str()), why))
      std::_Exit(3);
    std::thread(idle).detach();
    idle();
  }
  if (role == "exec") {
    char byte = 0;
    if (::read(STDIN_FILENO, &byte, 1) != 1)
      std::_Exit(3);
    const std::string program = variable(execVariable);
    const std::string name = baseName(program);
    const char* argv[] = {name.c_str(), "300", nullptr};
    ::execv(program.c_str(), const_cast<char* const*>(argv));
    std::_Exit(127);
  }
  idle();
}

[[maybe_unused]] const bool roleMode = [] {
  if (const char* role = std::getenv(roleVariable))
    runRole(role);
  return false;
}();

// ---- The helper, inside the namespace ----

// startRole: a copy of this binary in a role, with standard input on a pipe
// whose writing end goes to input; its pid, or -1.
pid_t startRole(const std::string& copy, const std::string& role, const std::string& extra,
                int& input) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
    return -1;
  const std::string roleEntry = std::string(roleVariable) + "=" + role;
  const char* envp[] = {roleEntry.c_str(), extra.c_str(), nullptr};
  const std::string name = baseName(copy);
  const char* argv[] = {name.c_str(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The helper runs with standard input closed: the pipe may already sit there.
    if (pipeEnds[0] == STDIN_FILENO)
      ::fcntl(STDIN_FILENO, F_SETFD, 0);
    else
      ::dup2(pipeEnds[0], STDIN_FILENO);
    ::execve(copy.c_str(), const_cast<char* const*>(argv), const_cast<char* const*>(envp));
    ::_exit(127);
  }
  ::close(pipeEnds[0]);
  input = pipeEnds[1];
  return pid;
}

// waitFor: polls the condition for up to 5 s.
template <typename Condition> bool waitFor(Condition condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string exeOf(pid_t pid) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
}

// entryInode: the inode number /proc's listing gives the process's entry.
std::optional<ino_t> entryInode(pid_t pid) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr)
    return std::nullopt;
  std::optional<ino_t> inode;
  const std::string name = std::to_string(pid);
  while (const dirent* entry = ::readdir(proc))
    if (name == entry->d_name)
      inode = entry->d_ino;
  ::closedir(proc);
  return inode;
}

bool alive(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

// terminatedBySigterm: waits up to 5 s for the child to end; true when SIGTERM ended it.
bool terminatedBySigterm(pid_t pid) {
  int status = 0;
  const bool ended = waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  return ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
}

// happen: what the scenario does to V while quelp asks about D; "" when
// done, else "skip=..." or "fail=...". replacement gets a process that took
// V's id, witness one that must not be reached.
std::string happen(const std::string& scenario, pid_t target, pid_t witness, int targetInput,
                   pid_t& replacement) {
  if (scenario == "same") {
    std::string why;
    replacement = replaceWithSameId(target, variable(sleepVariable), why);
    return replacement < 0 ? why : "";
  }
  if (scenario == "thread") {
    endChild(target);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int unused = -1;
    replacement = startRole(variable(selfVariable), "thread",
                            std::string(tidVariable) + "=" + std::to_string(target), unused);
    const std::string task =
        "/proc/" + std::to_string(replacement) + "/task/" + std::to_string(target);
    if (replacement < 0 || !waitFor([&] { return ::access(task.c_str(), F_OK) == 0; }))
      return "fail=no thread took the id";
    return "";
  }
  if (scenario == "lookalike") {
    const std::string to = variable(toVariable);
    (void)!::write(targetInput, "x", 1);
    return waitFor([&] { return exeOf(target) == to; }) ? "" : "fail=the exec did not happen";
  }
  if (scenario == "mount") {
    const std::string from = "/proc/" + std::to_string(witness);
    const std::string over = "/proc/" + std::to_string(target);
    if (::mount(from.c_str(), over.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return std::string("skip=cannot mount over /proc/PID: ") + std::strerror(errno);
    return "";
  }
  if (scenario == "forged") {
    // Everything the hold reads through the directory says V; only the
    // device says it is not /proc.
    const std::string proc = "/proc/" + std::to_string(target);
    const std::string forged = variable(helperVariable) + "/forged";
    std::ifstream stat(proc + "/stat");
    const std::string line{std::istreambuf_iterator<char>(stat), {}};
    std::error_code error;
    std::filesystem::create_directory(forged, error);
    std::ofstream(forged + "/stat") << line;
    if (line.empty() || error || ::symlink(exeOf(target).c_str(), (forged + "/exe").c_str()) != 0)
      return "fail=cannot forge the directory";
    if (::mount(forged.c_str(), proc.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return std::string("skip=cannot mount over /proc/PID: ") + std::strerror(errno);
    return "";
  }
  if (scenario == "recreated") {
    const std::optional<ino_t> before = entryInode(target);
    for (int attempt = 0; attempt < 5; ++attempt) {
      const int caches = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
      if (caches < 0 || ::write(caches, "2", 1) != 1) {
        const std::string why = std::strerror(errno);
        if (caches >= 0)
          ::close(caches);
        return "skip=cannot drop the caches: " + why;
      }
      ::close(caches);
      if (entryInode(target) != before)
        return "";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "skip=the kernel kept the /proc entry";
  }
  return "";
}

int runHelper(const std::string& directory) {
  const std::string scenario = variable(caseVariable);
  const std::string sleepCopy = variable(sleepVariable);
  HelperReport report{directory, ""};
  QuelpSession session;
  const auto finish = [&] { return report.save(session.outText, session.errText); };
  const auto outcome = [&](const std::string& why) {
    report.add(why.substr(0, why.find('=')), why.substr(why.find('=') + 1));
    return finish();
  };

  const pid_t asked = startSleep(sleepCopy);
  int targetInput = -1;
  pid_t target = -1;
  if (scenario == "thread")
    target = startRole(variable(selfVariable), "idle", "", targetInput);
  else if (scenario == "lookalike")
    target = startRole(variable(fromVariable), "exec",
                       std::string(execVariable) + "=" + variable(toVariable), targetInput);
  else
    target = startSleep(sleepCopy);
  const pid_t witness = scenario == "mount" ? startSleep(sleepCopy) : 0;
  if (asked < 0 || target < 0 || witness < 0)
    return outcome("fail=cannot start the processes");
  const std::string targetExe = scenario == "lookalike" ? variable(fromVariable)
                                : scenario == "thread"  ? variable(selfVariable)
                                                        : sleepCopy;
  if (!waitFor([&] { return exeOf(target) == targetExe; }))
    return outcome("fail=the target did not start: " + exeOf(target) + " is not " + targetExe);
  report.add("asked", std::to_string(asked));
  report.add("target", std::to_string(target));
  // Both start ticks before the one in which quelp's snapshot begins.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));

  if (!startQuelp(session, {"/P", std::to_string(asked), std::to_string(target)}))
    return outcome("fail=cannot start quelp");
  const auto deadline = SessionClock::now() + std::chrono::seconds(20);
  if (!waitForOutput(session, quelpPrompt, deadline))
    return outcome("fail=quelp did not ask");
  pid_t replacement = 0;
  if (const std::string why = happen(scenario, target, witness, targetInput, replacement);
      !why.empty())
    return outcome(why);
  answer(session, "y\ny\n");
  const int exitCode = finishSession(session, deadline);
  if (scenario == "mount" || scenario == "forged")
    ::umount2(("/proc/" + std::to_string(target)).c_str(), MNT_DETACH);
  report.add("exit", std::to_string(exitCode));
  report.add("askedKilled", terminatedBySigterm(asked) ? "1" : "0");
  if (scenario == "recreated")
    report.add("targetKilled", terminatedBySigterm(target) ? "1" : "0");
  else
    report.add("untouched",
               alive(replacement > 0 ? replacement : target) && (witness == 0 || alive(witness))
                   ? "1"
                   : "0");
  return finish();
}

[[maybe_unused]] const bool helperMode = [] {
  if (const char* directory = std::getenv(helperVariable))
    std::_Exit(runHelper(directory));
  return false;
}();

// ---- The tests, outside ----

struct HoldCase {
  const char* scenario;
  const char* from = ""; // lookalike: V's file, below the test's directory
  const char* to = "";   // lookalike: what V execs
  const char* name = "";
};

void PrintTo(const HoldCase& c, std::ostream* os) {
  *os << c.name;
}

class HoldCases : public testing::TestWithParam<HoldCase> {
protected:
  void SetUp() override {
    if (const std::string why = pidNamespaceSkipReason(); !why.empty())
      GTEST_SKIP() << why;
    ASSERT_FALSE(directory_.path.empty());
    sleep_ = sleepCopy(directory_.path);
    ASSERT_NE(sleep_, "") << std::strerror(errno);
  }

  TestDirectory directory_;
  std::string sleep_;
};

// shown: a path as the listing shows it: '\' for '/', '?' for a control byte.
std::string shown(const std::string& path) {
  std::string name = programNotation(path);
  std::replace_if(
      name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
  return name;
}

TEST_P(HoldCases, KillReachesOnlyTheProcessListed) {
  const HoldCase& c = GetParam();
  const std::string self = directory_.path + "/qholdself";
  const std::string from = directory_.path + "/" + c.from;
  const std::string to = directory_.path + "/" + c.to;
  std::string targetExe = sleep_;
  if (std::string(c.scenario) == "thread") {
    ASSERT_TRUE(copyExecutable(realPath("/proc/self/exe"), self)) << std::strerror(errno);
    targetExe = self;
  }
  if (std::string(c.scenario) == "lookalike") {
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    ASSERT_TRUE(copyExecutable(realPath("/proc/self/exe"), from)) << std::strerror(errno);
    ASSERT_NE(sleepCopy(directory_.path, c.to), "") << std::strerror(errno);
    ASSERT_EQ(shown(from), shown(to)) << "not a look-alike";
    targetExe = from;
  }
  const HelperRun run = runInPidNamespace(
      {std::string(helperVariable) + "=" + directory_.path,
       std::string(caseVariable) + "=" + c.scenario, std::string(sleepVariable) + "=" + sleep_,
       std::string(selfVariable) + "=" + self, std::string(fromVariable) + "=" + from,
       std::string(toVariable) + "=" + to},
      directory_.path);
  auto status = run.status;
  if (status.count("skip") != 0)
    GTEST_SKIP() << status["skip"];
  ASSERT_EQ(status.count("fail"), 0u)
      << status["fail"] << "\nout: " << run.out << "\nerr: " << run.err;
  const std::string asked = decimalLine(std::stoi(status["asked"]), programNotation(sleep_));
  const std::string target = decimalLine(std::stoi(status["target"]), shown(targetExe));
  EXPECT_EQ(status["exit"], "0");
  EXPECT_EQ(status["askedKilled"], "1");
  if (std::string(c.scenario) == "recreated") {
    EXPECT_EQ(run.out, "Target: " + asked + quelpPrompt + "Killed: " + asked + "Target: " + target +
                           quelpPrompt + "Killed: " + target);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(status["targetKilled"], "1");
    return;
  }
  EXPECT_EQ(run.out, "Target: " + asked + quelpPrompt + "Killed: " + asked);
  EXPECT_EQ(run.err, "QUELP.Error:Process termination failed(303): " + target);
  EXPECT_EQ(status["untouched"], "1") << "a process quelp never listed was signalled";
}

const HoldCase holdCases[] = {
    {"same", "", "", "NewProcessOfTheSameProgram"},
    {"thread", "", "", "ThreadOfANewProcessOfTheSameProgram"},
    {"lookalike", "a\\b", "a/b", "ExecOfAFileShownAlikeBackslash"},
    {"lookalike", "l\nf", "l?f", "ExecOfAFileShownAlikeControlByte"},
    {"mount", "", "", "DirectoryMountedOverIt"},
    {"forged", "", "", "ForgedDirectoryMountedOverIt"},
    {"recreated", "", "", "EntryMadeAnewIsStillHeld"},
};
INSTANTIATE_TEST_SUITE_P(Hold, HoldCases, testing::ValuesIn(holdCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
