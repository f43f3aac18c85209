// The contract suite's adaptor on the host: the scenario's processes are
// sleep copies the test starts, each under a name of its own, in a directory
// of the test's own that is also the current directory's parent; events are
// done to them for real.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <semaphore>
#include <thread>

#include "tests/os/contract/platform.h"
#include "tests/os/host/clone_child.h"
#include "tests/os/host/snapshot_support.h"
#include "tests/support/host_support.h"
#include "tests/support/test_directory.h"

namespace {

// settled: the child has ended, or sleeps with no signal pending, so that
// no signal sent to it is still on its way to ending it.
bool settled(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      info.si_pid == pid)
    return true;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  bool sleeping = false;
  int quiet = 0; // of the thread's and the process's masks of pending signals, those empty
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("State:"))
      sleeping = line.starts_with("State:\tS");
    else if (line.starts_with("SigPnd:\t") || line.starts_with("ShdPnd:\t"))
      quiet += line.find_first_not_of('0', 8) == std::string::npos ? 1 : 0;
  }
  return sleeping && quiet == 2;
}

// setCodePage: LC_CTYPE set for the code page; "" or why it cannot be.
std::string setCodePage(CodePage codePage, const std::string& directory) {
  const char* name = "C";
  if (codePage == CodePage::Utf8)
    name = "C.UTF-8";
  if (codePage == CodePage::ShiftJis) {
    // No Shift-JIS locale is installed as a rule: one is compiled for the test.
    const std::string command =
        "localedef -f SHIFT_JIS -i ja_JP " + directory + "/ja_JP.SJIS >/dev/null 2>&1";
    if (std::system(command.c_str()) == -1 || !std::filesystem::exists(directory + "/ja_JP.SJIS"))
      return "localedef cannot build ja_JP.SJIS here";
    ::setenv("LOCPATH", directory.c_str(), 1);
    name = "ja_JP.SJIS";
  }
  const bool set = std::setlocale(LC_CTYPE, name) != nullptr;
  ::unsetenv("LOCPATH");
  return set ? "" : std::string("no locale ") + name;
}

// Thread: a second thread of the test process, blocked until it goes.
struct Thread {
  Thread() {
    thread = std::thread([this] {
      id = static_cast<pid_t>(::gettid());
      started.release();
      stop.acquire();
    });
    started.acquire();
  }
  ~Thread() {
    stop.release();
    thread.join();
  }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  std::binary_semaphore started{0}, stop{0};
  std::thread thread;
  pid_t id = 0;
};

struct HostPlatform : Platform {
  ~HostPlatform() override {
    thread.reset();
    PortReleaseProcess();
    PortKeepKilled(0, noTimeLimit);
    std::setlocale(LC_CTYPE, "C");
    if (!saved.empty())
      (void)!::chdir(saved.c_str());
  }
  std::string setUp(const Scenario& scenario) override {
    if (dir.path.empty())
      return "no temporary directory";
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr)
      return "no current directory";
    saved = cwd;
    std::filesystem::create_directory(dir.path + "/work");
    if (::chdir((dir.path + "/work").c_str()) != 0)
      return "cannot enter " + dir.path + "/work";
    if (std::string why = setCodePage(scenario.codePage, dir.path); !why.empty())
      return why;
    pid_t lastStarted = -1;
    for (const std::string& name : scenario.processes) {
      const std::string path = sleepCopy(dir.path);
      const bool ignoresTerm = std::find(scenario.ignoringTerm.begin(), scenario.ignoringTerm.end(),
                                         name) != scenario.ignoringTerm.end();
      const pid_t pid = path.empty() ? -1 : children.start(path, ignoresTerm);
      if (pid <= 0 || !waitUntilExec(pid, path))
        return "cannot start a copy of sleep: " + std::string(std::strerror(errno));
      programs[name] = path;
      pids[name] = pid;
      lastStarted = pid;
    }
    // The last one started last: a snapshot after this begins in a later
    // tick than every one of them did.
    if (lastStarted > 0 && !waitPastStartTick(lastStarted))
      return "cannot read the start time of a copy of sleep";
    return scenario.threadBelowNext ? threadBelowNext() : "";
  }
  // threadBelowNext: a thread, and a child with the id right above its own
  // that runs on in this program, as it was forked.
  std::string threadBelowNext() {
    if (::geteuid() != 0)
      return "needs root: gives the id above a thread's to a new process with clone3";
    for (int attempt = 0; attempt < 20; ++attempt) {
      thread = std::make_unique<Thread>();
      if (thread->id <= 0)
        return "no thread";
      const pid_t next = cloneChild(thread->id + 1, [] {
        // Ends with the test, whatever ended the test.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (;;)
          ::pause();
      });
      if (next < 0 && errno == EEXIST)
        continue;
      if (next < 0)
        return "clone3: " + std::string(std::strerror(errno));
      children.pids.push_back(next);
      pids["thread"] = thread->id;
      pids["next"] = next;
      // The thread started in a tick before the one in which the snapshot
      // begins, as a process of that id would have.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      return "";
    }
    return "the ids above the test's threads were all taken";
  }
  std::uint32_t pidOf(const std::string& process) override {
    return static_cast<std::uint32_t>(pids.at(process));
  }
  std::uint32_t callerPid() override { return static_cast<std::uint32_t>(::getpid()); }
  std::string happen(const ScheduledEvent& event) override {
    const pid_t old = pids.at(event.process);
    ended.push_back(event.process);
    if (event.event == Event::End) {
      ::kill(old, SIGKILL);
      children.waitEnd(old);
      return "";
    }
    if (::geteuid() != 0)
      return "needs root: gives the id of a reaped child to a new one with clone3";
    const std::string& program = programs.at(event.process);
    const pid_t newer = giveIdToNewChild(children, old, program);
    if (newer < 0)
      return "the id could not be given to a new process: " + std::string(std::strerror(errno));
    children.pids.push_back(newer);
    pids[event.process + "+new"] = newer;
    if (!waitUntilExec(newer, program))
      return "the new process did not start";
    return "";
  }
  std::vector<std::string> killed() override {
    // A SIGTERM lands at once, but its end takes as long as the machine
    // gives it: wait until every process has ended or sleeps with nothing
    // pending, however long that takes on a loaded machine (20 s at most).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (const auto& [name, pid] : pids) {
      if (std::find(ended.begin(), ended.end(), name) != ended.end())
        continue;
      while (!settled(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<std::string> result;
    for (const auto& [name, pid] : pids) {
      if (std::find(ended.begin(), ended.end(), name) != ended.end())
        continue;
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid && info.si_code == CLD_KILLED && info.si_status == SIGTERM)
        result.push_back(name);
    }
    std::sort(result.begin(), result.end());
    return result;
  }
  std::string signalOf(const std::string& process) override {
    const pid_t pid = pids.at(process);
    // As killed(): until it has ended or sleeps with nothing pending.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!settled(pid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != pid || info.si_code != CLD_KILLED)
      return "";
    const char* name = ::sigabbrev_np(info.si_status);
    return name == nullptr ? "" : name;
  }
  std::string currentDirectory() override { return programNotation(dir.path + "/work"); }
  std::string parentDirectory() override { return programNotation(dir.path); }
  std::string root() override { return ""; }

  TestDirectory dir;
  Children children; // after the directory: they end before it goes
  std::string saved;
  std::map<std::string, std::string> programs;
  std::map<std::string, pid_t> pids;
  std::vector<std::string> ended; // by an event, not by a kill
  std::unique_ptr<Thread> thread;
};

} // namespace

std::unique_ptr<Platform> makePlatform() {
  return std::make_unique<HostPlatform>();
}
