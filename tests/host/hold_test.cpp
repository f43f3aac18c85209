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
// and, each a way a kill once reached a process quelp never listed:
//   execAtPrompt   V execs another program while its own prompt waits
//   deleted        V runs foo, foo is deleted, and V execs a live file named
//                  "foo (deleted)": the two exe links read the same
//   longPath       V's path is too long for a module name (listed by its short
//                  name), and V execs another file of the same short name
//   forgedStat     V ends, its id goes to a new process of V's program, and a
//                  file holding V's old stat line is mounted over its stat
//   procReplaced   /proc is mounted anew, for another pid namespace whose
//                  process of V's id runs V's program, between the snapshot
//                  and the first hold (quelp blocked on a full error pipe)
//   pageLongPath   V's path is too long for the kernel to give its exe link
//                  (over 4 KB), and at its own prompt V execs another such
//                  file of the same short name
//   mainThreadEnded  V's main thread has ended (state Zl, no exe link to
//                  read), and at V's own prompt another of its threads execs
//                  a program of the same short name
// and one that must still be killed:
//   pageLongPathStays  V's path is over 4 KB and V runs on as it was
// Ids are handed out in a pid namespace of the scenario's own (ns_last_pid).
// V runs a copy of this binary in a role (idle, or a thread with a chosen
// id, or an exec on demand) where a copy of sleep could not do it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
#include "tests/support/quelp_run.h"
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

// ---- Paths longer than PATH_MAX, which no system call takes whole ----

// openDirectoryAnyLength: the directory at an absolute path of any length,
// opened one component at a time, each made first with create; -1 on failure.
int openDirectoryAnyLength(const std::string& path, bool create) {
  int directory = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (std::size_t at = 1; directory >= 0 && at < path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string name = path.substr(at, end - at);
    at = end + 1;
    if (name.empty())
      continue;
    if (create)
      ::mkdirat(directory, name.c_str(), 0755);
    const int next = ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(directory);
    directory = next;
  }
  return directory;
}

// copyAnyLength: copyExecutable to a path of any length, its directories made.
bool copyAnyLength(const std::string& from, const std::string& to) {
  const std::size_t slash = to.rfind('/');
  const int directory = openDirectoryAnyLength(to.substr(0, slash), true);
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = directory < 0 ? -1
                                : ::openat(directory, to.substr(slash + 1).c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  bool copied = in >= 0 && out >= 0 && ::fchmod(out, 0755) == 0;
  char block[1 << 16];
  for (ssize_t got = 0; copied && (got = ::read(in, block, sizeof block)) > 0;)
    copied = ::write(out, block, static_cast<std::size_t>(got)) == got;
  for (const int fd : {directory, in, out})
    if (fd >= 0)
      ::close(fd);
  return copied;
}

// statAnyLength: stat of a path of any length.
bool statAnyLength(const std::string& path, struct stat& file) {
  const std::size_t slash = path.rfind('/');
  const int directory = openDirectoryAnyLength(path.substr(0, slash), false);
  const bool found =
      directory >= 0 && ::fstatat(directory, path.substr(slash + 1).c_str(), &file, 0) == 0;
  if (directory >= 0)
    ::close(directory);
  return found;
}

// removeTreeAt: the tree at name below parent, however deep, removed.
void removeTreeAt(int parent, const char* name) {
  const int directory = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (DIR* listing = directory >= 0 ? ::fdopendir(directory) : nullptr) {
    std::vector<std::pair<std::string, bool>> entries;
    while (const dirent* entry = ::readdir(listing))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        entries.emplace_back(entry->d_name, entry->d_type == DT_DIR);
    for (const auto& [entry, isDirectory] : entries) {
      if (isDirectory)
        removeTreeAt(directory, entry.c_str());
      else
        ::unlinkat(directory, entry.c_str(), 0);
    }
    ::closedir(listing);
  }
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

// ---- The roles, in copies of this binary ----

[[noreturn]] void idle() {
  for (int i = 0; i < 300; ++i)
    ::sleep(1);
  std::_Exit(0);
}

// execAnyLength: execve of a path of any length; one over PATH_MAX relative
// to its directory, opened a component at a time (the working directory
// stays: the program's start-up may read it).
void execAnyLength(const std::string& program, const char* const* argv, const char* const* envp) {
  if (program.size() < PATH_MAX) {
    ::execve(program.c_str(), const_cast<char* const*>(argv), const_cast<char* const*>(envp));
    return;
  }
  const int directory = openDirectoryAnyLength(program.substr(0, program.rfind('/')), false);
  if (directory >= 0)
    ::execveat(directory, baseName(program).c_str(), const_cast<char* const*>(argv),
               const_cast<char* const*>(envp), 0);
}

// execProgram: execs QUELP_HOLD_EXEC as "NAME 300".
[[noreturn]] void execProgram() {
  const std::string program = variable(execVariable);
  const std::string name = baseName(program);
  const char* argv[] = {name.c_str(), "300", nullptr};
  execAnyLength(program, argv, environ);
  std::_Exit(127);
}

// runRole: idle; a thread whose id is QUELP_HOLD_TID, then idle; or wait for
// a byte on standard input, then exec QUELP_HOLD_EXEC.
[[noreturn]] void runRole(const std::string& role) {
  if (role == "leaderEnds") {
    // Another thread waits for the byte and execs; the main thread alone
    // ends, which leaves the process without an exe link to read.
    std::thread([] {
      char byte = 0;
      if (::read(STDIN_FILENO, &byte, 1) != 1)
        std::_Exit(3);
      execProgram();
    }).detach();
    ::syscall(SYS_exit, 0);
  }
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
    execProgram();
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
    // As a test starts it: no signal blocked, SIGTERM at its default.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGTERM, SIG_DFL);
    execAnyLength(copy, argv, envp);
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

// execsAtItsPrompt: V execs while quelp asks about V itself, after the hold.
bool execsAtItsPrompt(const std::string& scenario) {
  return scenario == "execAtPrompt" || scenario == "pageLongPath" || scenario == "mainThreadEnded";
}

// execs: V is a copy of this binary that execs QUELP_HOLD_TO on demand.
bool execs(const std::string& scenario) {
  return scenario == "lookalike" || scenario == "deleted" || scenario == "longPath" ||
         execsAtItsPrompt(scenario);
}

// shortNameOf: the short name of the process, from its stat line.
std::string shortNameOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string line{std::istreambuf_iterator<char>(file), {}};
  const std::size_t open = line.find(" (");
  const std::size_t close = line.rfind(')');
  return open != std::string::npos && close != std::string::npos && close > open
             ? line.substr(open + 2, close - open - 2)
             : "";
}

// stateOf: the state letter of the process's stat line, or 0.
char stateOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string line{std::istreambuf_iterator<char>(file), {}};
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '\0';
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
  if (execs(scenario)) {
    const std::string to = variable(toVariable);
    (void)!::write(targetInput, "x", 1);
    // The deleted file's link already reads as the new one's name: the file
    // tells; a link too long to read has its file alone.
    const auto execd = [&] {
      struct stat running {
      }, file{};
      return ::stat(("/proc/" + std::to_string(target) + "/exe").c_str(), &running) == 0 &&
             statAnyLength(to, file) && running.st_ino == file.st_ino &&
             running.st_dev == file.st_dev && (to.size() >= PATH_MAX || exeOf(target) == to);
    };
    return waitFor(execd) ? "" : "fail=the exec did not happen";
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
  if (scenario == "forgedStat") {
    const std::string stat = "/proc/" + std::to_string(target) + "/stat";
    std::ifstream file(stat);
    const std::string line{std::istreambuf_iterator<char>(file), {}};
    std::string why;
    replacement = replaceWithSameId(target, variable(sleepVariable), why);
    if (replacement < 0)
      return why;
    const std::string forged = variable(helperVariable) + "/stat";
    std::ofstream(forged) << line;
    if (line.empty())
      return "fail=cannot read the stat line";
    if (::mount(forged.c_str(), stat.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return std::string("skip=cannot mount over /proc/PID/stat: ") + std::strerror(errno);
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

int runProcReplaced(const std::string& directory);

int runHelper(const std::string& directory) {
  const std::string scenario = variable(caseVariable);
  if (scenario == "procReplaced")
    return runProcReplaced(directory);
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
  else if (scenario == "pageLongPathStays")
    target = startRole(variable(fromVariable), "idle", "", targetInput);
  else if (execs(scenario))
    target =
        startRole(variable(fromVariable), scenario == "mainThreadEnded" ? "leaderEnds" : "exec",
                  std::string(execVariable) + "=" + variable(toVariable), targetInput);
  else
    target = startSleep(sleepCopy);
  const pid_t witness = scenario == "mount" ? startSleep(sleepCopy) : 0;
  if (asked < 0 || target < 0 || witness < 0)
    return outcome("fail=cannot start the processes");
  const std::string targetExe = execs(scenario) || scenario == "pageLongPathStays"
                                    ? variable(fromVariable)
                                : scenario == "thread" ? variable(selfVariable)
                                                       : sleepCopy;
  // Where there is no link to read, the short name tells that the exec is
  // done, and the main thread's end that the process has no link left.
  const auto started = [&] {
    if (scenario == "mainThreadEnded")
      return shortNameOf(target) == baseName(targetExe) && stateOf(target) == 'Z';
    if (targetExe.size() >= PATH_MAX)
      return shortNameOf(target) == baseName(targetExe) && stateOf(target) == 'S';
    return exeOf(target) == targetExe;
  };
  if (!waitFor(started))
    return outcome("fail=the target did not start: " + exeOf(target) + " is not " + targetExe);
  // Its file goes: the link reads "... (deleted)", as the file V execs is named.
  if (scenario == "deleted" && ::unlink(targetExe.c_str()) != 0)
    return outcome("fail=cannot delete the target's file");
  report.add("asked", std::to_string(asked));
  report.add("target", std::to_string(target));
  // Both start ticks before the one in which quelp's snapshot begins.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));

  if (!startQuelp(session, {"/P", std::to_string(asked), std::to_string(target)}))
    return outcome("fail=cannot start quelp");
  const auto deadline = SessionClock::now() + std::chrono::seconds(20);
  if (!waitForOutput(session, quelpPrompt, deadline))
    return outcome("fail=quelp did not ask");
  // The program changes at V's own prompt, after V was held and shown.
  if (execsAtItsPrompt(scenario)) {
    answer(session, "y\n");
    if (!waitForOutput(session, quelpPrompt, deadline, 2))
      return outcome("fail=quelp did not ask about the target");
  }
  pid_t replacement = 0;
  if (const std::string why = happen(scenario, target, witness, targetInput, replacement);
      !why.empty())
    return outcome(why);
  answer(session, execsAtItsPrompt(scenario) ? "y\n" : "y\ny\n");
  const int exitCode = finishSession(session, deadline);
  if (scenario == "mount" || scenario == "forged")
    ::umount2(("/proc/" + std::to_string(target)).c_str(), MNT_DETACH);
  if (scenario == "forgedStat")
    ::umount2(("/proc/" + std::to_string(target) + "/stat").c_str(), MNT_DETACH);
  report.add("exit", std::to_string(exitCode));
  report.add("askedKilled", terminatedBySigterm(asked) ? "1" : "0");
  if (scenario == "recreated" || scenario == "pageLongPathStays")
    report.add("targetKilled", terminatedBySigterm(target) ? "1" : "0");
  else
    report.add("untouched",
               alive(replacement > 0 ? replacement : target) && (witness == 0 || alive(witness))
                   ? "1"
                   : "0");
  return finish();
}

// ---- procReplaced: another pid namespace's /proc mounted over /proc ----

// otherNamespace: a child of a new pid namespace's first process, of the
// given id there, running the program; the first process then serves the
// commands on control ('m': mount its /proc over /proc; 'q': answer '1' if
// the child still runs, then end). Answers go to reply; the first is 'r'
// when the child has that id. The child of this process is returned.
pid_t otherNamespace(pid_t id, const std::string& program, int control, int reply) {
  const pid_t outer = ::fork();
  if (outer != 0)
    return outer;
  if (::unshare(CLONE_NEWPID) != 0)
    ::_exit(3);
  const pid_t first = ::fork();
  if (first != 0) {
    int status = 0;
    ::waitpid(first, &status, 0);
    ::_exit(0);
  }
  std::string why;
  const pid_t child = setNextPid(id, why) ? startSleep(program) : -1;
  const char ready = child == id ? 'r' : 'n';
  (void)!::write(reply, &ready, 1);
  char command = 0;
  while (::read(control, &command, 1) == 1) {
    if (command == 'm') {
      const char done =
          ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0 ? 'm'
                                                                                           : 'e';
      (void)!::write(reply, &done, 1);
    } else if (command == 'q') {
      int status = 0;
      const char running = child > 0 && ::waitpid(child, &status, WNOHANG) == 0 ? '1' : '0';
      (void)!::write(reply, &running, 1);
      break;
    }
  }
  ::_exit(0);
}

// blockedWritingErrors: quelp sits in a write to its standard error.
bool blockedWritingErrors(pid_t quelp) {
  std::ifstream file("/proc/" + std::to_string(quelp) + "/syscall");
  std::string number, descriptor;
  file >> number >> descriptor;
  return number == std::to_string(SYS_write) && descriptor == "0x2";
}

int runProcReplaced(const std::string& directory) {
  const std::string sleepCopy = variable(sleepVariable);
  HelperReport report{directory, ""};
  std::string out, err;
  const auto outcome = [&](const std::string& why) {
    report.add(why.substr(0, why.find('=')), why.substr(why.find('=') + 1));
    return report.save(out, err);
  };
  const pid_t target = startSleep(sleepCopy);
  if (target < 0 || !waitFor([&] { return exeOf(target) == sleepCopy; }))
    return outcome("fail=cannot start the target");
  report.add("target", std::to_string(target));
  int control[2], reply[2];
  if (::pipe2(control, O_CLOEXEC) != 0 || ::pipe2(reply, O_CLOEXEC) != 0)
    return outcome("fail=cannot make pipes");
  const pid_t other = otherNamespace(target, sleepCopy, control[0], reply[1]);
  char answerByte = 0;
  if (other < 0 || ::read(reply[0], &answerByte, 1) != 1 || answerByte != 'r')
    return outcome("fail=no process of the target's id in the other namespace");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));

  // Standard error is a pipe filled to the brim: the warning for the first
  // target stops quelp after its snapshot and before its first hold.
  int errPipe[2], outPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0)
    return outcome("fail=cannot make pipes");
  std::size_t stuffed = 0;
  for (char block[4096] = {};;) {
    const ssize_t wrote = ::write(errPipe[1], block, sizeof block);
    if (wrote > 0) {
      stuffed += static_cast<std::size_t>(wrote);
      continue;
    }
    if (::write(errPipe[1], block, 1) != 1)
      break;
    ++stuffed;
  }
  std::vector<std::string> words{quelpBinary(), "77777", std::to_string(target)};
  std::vector<std::string> entries = quelpEnvironment();
  // The leak check at exit reads /proc, which is then another namespace's.
  entries.push_back("LSAN_OPTIONS=detect_leaks=0");
  std::vector<char*> argv, envp;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  for (std::string& entry : entries)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  const pid_t quelp = ::fork();
  if (quelp == 0) {
    const int input = ::open("/dev/null", O_RDONLY);
    ::dup2(input, STDIN_FILENO);
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    ::fcntl(STDERR_FILENO, F_SETFL, 0); // quelp's end blocks
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (quelp < 0 || !waitFor([&] { return blockedWritingErrors(quelp); }))
    return outcome("fail=quelp did not block on its error pipe");

  const char mount = 'm';
  if (::write(control[1], &mount, 1) != 1 || ::read(reply[0], &answerByte, 1) != 1)
    return outcome("fail=the other namespace did not answer");
  if (answerByte != 'm')
    return outcome("skip=cannot mount another /proc");
  endChild(target); // the listed process is gone: the other one must not take its place

  std::string errText;
  ::fcntl(errPipe[0], F_SETFL, 0);
  for (char block[4096];;) {
    const ssize_t got = ::read(errPipe[0], block, sizeof block);
    if (got <= 0)
      break;
    errText.append(block, static_cast<std::size_t>(got));
  }
  for (char block[4096];;) {
    const ssize_t got = ::read(outPipe[0], block, sizeof block);
    if (got <= 0)
      break;
    out.append(block, static_cast<std::size_t>(got));
  }
  int status = 0;
  ::waitpid(quelp, &status, 0);
  ::umount2("/proc", MNT_DETACH);
  err = errText.substr(std::min(stuffed, errText.size()));
  const char query = 'q';
  if (::write(control[1], &query, 1) != 1 || ::read(reply[0], &answerByte, 1) != 1)
    return outcome("fail=the other namespace did not answer");
  report.add("exit", WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) : "signal");
  report.add("untouched", answerByte == '1' ? "1" : "0");
  return report.save(out, err);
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

// A path too long for the kernel to give as an exe link: over 4 KB.
const std::string pageLongDirectory = [] {
  std::string path;
  for (int level = 0; level < 17; ++level)
    path += (level == 0 ? "" : "/") + std::string(250, 'p');
  return path;
}();
const std::string pageLongFromText = pageLongDirectory + "/qpagename";
const std::string pageLongToText = pageLongDirectory + "/other/qpagename";
const std::string pageLongStaysText = pageLongDirectory + "/qpagestays";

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
  const std::string scenario = c.scenario;
  // What lies deeper than PATH_MAX is removed here: no path reaches it whole.
  struct DeepTree {
    std::string top;
    ~DeepTree() { removeTreeAt(AT_FDCWD, top.c_str()); }
  } deepTree{directory_.path + "/" + pageLongDirectory.substr(0, pageLongDirectory.find('/'))};
  if (from.size() >= PATH_MAX) {
    ASSERT_TRUE(copyAnyLength(realPath("/proc/self/exe"), from)) << std::strerror(errno);
    ASSERT_TRUE(to.size() >= PATH_MAX || scenario == "pageLongPathStays");
    ASSERT_TRUE(scenario == "pageLongPathStays" || copyAnyLength("/bin/sleep", to))
        << std::strerror(errno);
    ASSERT_EQ(baseName(from), baseName(scenario == "pageLongPathStays" ? from : to));
    targetExe = from;
  } else if (execs(scenario)) {
    for (const std::string& file : {from, to})
      std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    ASSERT_TRUE(copyExecutable(realPath("/proc/self/exe"), from)) << std::strerror(errno);
    ASSERT_NE(sleepCopy(directory_.path, c.to), "") << std::strerror(errno);
    targetExe = from;
  }
  if (scenario == "lookalike") {
    ASSERT_EQ(shown(from), shown(to)) << "not a look-alike";
  }
  if (scenario == "longPath") {
    ASSERT_GE(from.size(), 260u) << "a path that fits a module name";
  }
  if (scenario == "longPath" || scenario == "mainThreadEnded") {
    ASSERT_EQ(baseName(from), baseName(to));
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
  // Listed by its short name, a long path and one without a link to read;
  // by its old name, the deleted file.
  const bool byShortName =
      scenario == "longPath" || scenario == "mainThreadEnded" || from.size() >= PATH_MAX;
  const std::string target = decimalLine(
      std::stoi(status["target"]), byShortName ? baseName(from).substr(0, 15) : shown(targetExe));
  if (scenario == "procReplaced") {
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "QUELP.Warning:Target process is not found(PID:77777).\n"
                       "QUELP.Error:Process termination failed(303): " +
                           target);
    EXPECT_EQ(status["exit"], "3");
    EXPECT_EQ(status["untouched"], "1") << "a process of another pid namespace was signalled";
    return;
  }
  const std::string asked = decimalLine(std::stoi(status["asked"]), programNotation(sleep_));
  // Only where the target was killed too is there no failed termination.
  const bool bothKilled = scenario == "recreated" || scenario == "pageLongPathStays";
  EXPECT_EQ(status["exit"], bothKilled ? "0" : "3");
  EXPECT_EQ(status["askedKilled"], "1");
  if (bothKilled) {
    EXPECT_EQ(run.out, "Target: " + asked + quelpPrompt + "Killed: " + asked + "Target: " + target +
                           quelpPrompt + "Killed: " + target);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(status["targetKilled"], "1") << run.out << run.err;
    return;
  }
  const std::string targetShown =
      execsAtItsPrompt(scenario) ? "Target: " + target + quelpPrompt : "";
  EXPECT_EQ(run.out, "Target: " + asked + quelpPrompt + "Killed: " + asked + targetShown);
  EXPECT_EQ(run.err, "QUELP.Error:Process termination failed(303): " + target);
  EXPECT_EQ(status["untouched"], "1") << "a process quelp never listed was signalled";
}

// A path of 260 bytes or more below the test's directory.
const std::string longDirectory(250, 'd');
const std::string longFromText = longDirectory + "/qlongname";
const char* const longFrom = longFromText.c_str();

const HoldCase holdCases[] = {
    {"same", "", "", "NewProcessOfTheSameProgram"},
    {"thread", "", "", "ThreadOfANewProcessOfTheSameProgram"},
    {"lookalike", "a\\b", "a/b", "ExecOfAFileShownAlikeBackslash"},
    {"lookalike", "l\nf", "l?f", "ExecOfAFileShownAlikeControlByte"},
    {"mount", "", "", "DirectoryMountedOverIt"},
    {"forged", "", "", "ForgedDirectoryMountedOverIt"},
    {"recreated", "", "", "EntryMadeAnewIsStillHeld"},
    {"execAtPrompt", "qexecfrom", "qexecto", "ExecOfAnotherProgramAtItsOwnPrompt"},
    {"deleted", "qfoo", "qfoo (deleted)", "ExecOfALiveFileNamedLikeADeletedOnesLink"},
    {"longPath", longFrom, "other/qlongname", "ExecOfAnotherFileOfTheSameShortNameFromALongPath"},
    {"forgedStat", "", "", "ForgedStatLineMountedOverANewProcesssStat"},
    {"procReplaced", "", "", "ProcOfAnotherPidNamespaceMountedBeforeTheFirstHold"},
    {"pageLongPath", pageLongFromText.c_str(), pageLongToText.c_str(),
     "ExecAtItsPromptOfAnotherFileOfTheSameShortNameFromAPathOverAPage"},
    {"mainThreadEnded", "qleadfrom/qleader", "qleadto/qleader",
     "ExecAtItsPromptByAThreadOnceTheMainThreadHasEnded"},
    {"pageLongPathStays", pageLongStaysText.c_str(), "", "PathOverAPageRunningOnIsKilled"},
};
INSTANTIATE_TEST_SUITE_P(Hold, HoldCases, testing::ValuesIn(holdCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
