/*
 * Copies /bin/sleep, runs the copies as children and keeps hold of them until they are reaped,
 * next to small helpers for listing lines and paths. A path from sleepCopy goes to startSleep,
 * which learns through a pipe whether the exec worked, and endChild is the forced way out.
 * Children wraps these: its pids list holds what was started and not yet reaped, so waitEnd must
 * drop an id as it reaps it. waitPastStartTick compares a process's start time in /proc with the
 * boot clock, both counted in ticks.
 */
#include "tests/support/host_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

std::string programNotation(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string baseName(const std::string& path) {
  return std::filesystem::path(path).filename();
}

// The id is padded to at least five columns and never cut: 999 gives "  999:" and 1234567 gives
// "1234567:".
std::string decimalLine(pid_t pid, const std::string& module) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%5d:", static_cast<int>(pid));
  return buffer + module + "\n";
}

// A final line feed adds no empty line, but empty lines between others stay: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

bool copyExecutable(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  if (error) {
    // The library reports through error, so its code is moved to errno, where a failed chmod
    // leaves its own.
    errno = error.value();
    return false;
  }
  return chmod(to.c_str(), 0755) == 0;
}

std::string sleepCopy(const std::string& directory, const std::string& name) {
  // The id keeps other test processes' copies apart, the count this one's:
  // "q", up to 7 digits, "x", the count and "sl" stay within 15 bytes.
  static int count = 0;
  // With a 7-digit id the fixed parts take 11 bytes, which leaves four digits for the count.
  const std::string path =
      directory + "/" +
      (name.empty() ? "q" + std::to_string(getpid()) + "x" + std::to_string(++count) + "sl" : name);
  return copyExecutable("/bin/sleep", path) ? path : "";
}

pid_t startSleep(const std::string& path, bool ignoreTerm) {
  // The pipe closes at the exec; only a failed exec writes its errno.
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0)
    return -1;
  const std::string name = baseName(path);
  const char* argv[] = {name.c_str(), "300", nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    // The exec keeps the signal mask and ignored signals, so both are set here rather than
    // inherited from the test runner.
    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    signal(SIGTERM, ignoreTerm ? SIG_IGN : SIG_DFL);
    execv(path.c_str(), const_cast<char* const*>(argv));
    const int error = errno;
    (void)!write(ready[1], &error, sizeof error);
    _exit(127);
  }
  // Saved at once because the close below may change errno.
  const int forkError = errno;
  // While the parent held this write end, the read below would never see the end of the pipe.
  close(ready[1]);
  if (pid < 0) {
    close(ready[0]);
    errno = forkError;
    return -1;
  }
  int error = 0;
  ssize_t got = 0;
  do {
    got = read(ready[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(ready[0]);
  // 0 bytes mean that the exec closed the pipe. Anything else is a failure: the child's whole
  // errno, or EIO for a short or failed read. errno is set after endChild, whose calls may change
  // it.
  if (got != 0) {
    endChild(pid);
    errno = got == sizeof error ? error : EIO;
    return -1;
  }
  return pid;
}

namespace {

// startTick: the process's start time from its stat line (field 22, the
// 20th after the parenthesized name), or 0.
unsigned long long startTick(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(file, line);
  // The name may itself hold spaces and parentheses, so only the last ')' surely ends it.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos)
    return 0;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  // The first word read is field 3, so i = 19 leaves field 22 in field.
  for (int i = 0; i < 20 && fields >> field; ++i) {
  }
  return std::strtoull(field.c_str(), nullptr, 10);
}

unsigned long long currentTick() {
  const long hertz = sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100;
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  // At 100 ticks a second a tick is 10000000 ns, so 12.345 s gives 1200 + 34 = tick 1234.
  return static_cast<unsigned long long>(now.tv_sec) * static_cast<unsigned long long>(hertz) +
         static_cast<unsigned long long>(now.tv_nsec) /
             (1000000000ull / static_cast<unsigned long long>(hertz));
}

} // namespace

bool waitPastStartTick(pid_t pid) {
  const unsigned long long started = startTick(pid);
  if (started == 0)
    return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // An equal tick still waits: the start tick must be over, not merely reached.
  while (currentTick() <= started) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void endChild(pid_t pid) {
  // kill takes 0 and negative ids as process groups or as every process it may signal, so a failed
  // start's -1 must stop here.
  if (pid <= 0)
    return;
  // An unreaped child keeps its id: the signal cannot reach another process.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

Children::~Children() {
  for (const pid_t pid : pids)
    endChild(pid);
}

pid_t Children::start(const std::string& path, bool ignoreTerm) {
  const pid_t pid = startSleep(path, ignoreTerm);
  if (pid > 0)
    pids.push_back(pid);
  return pid;
}

int Children::waitEnd(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    int status = 0;
    // WNOHANG gives 0 while the child runs. An id that is no unreaped child gives -1 and so also
    // waits out the deadline.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // Once reaped, the id may go to another process, which the destructor would otherwise kill.
      std::erase(pids, pid);
      return status;
    }
    if (std::chrono::steady_clock::now() > deadline)
      return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool Children::terminatedBySigterm(pid_t pid) {
  const int status = waitEnd(pid);
  // -1 is waitEnd's timeout and not a wait status, so it is ruled out before the macros read it.
  return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
}

bool Children::running(pid_t pid) const {
  // WNOWAIT leaves a zombie to be reaped: the id stays this test's.
  siginfo_t info{};
  // waitid succeeds with si_pid 0 when the child has not ended. The search comes first, so an id
  // already reaped is never asked about.
  return std::find(pids.begin(), pids.end(), pid) != pids.end() &&
         waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}
