// The check of which pid namespace /proc numbers processes by, made at the
// first kept kill, may find no descriptor (the open-file limit lowered from
// outside while quelp waits at a prompt). That proves nothing: the process
// is not signalled (it could not be kept), and the next kill checks again.
// Had the failure stuck as "another namespace", later processes would be
// watched through their /proc directories, where a process whose main
// thread has ended while another runs on (state Zl) reads as ended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/host_support.h"
#include "tests/support/pid_namespace.h"
#include "tests/support/prompt.h"
#include "tests/support/quelp_run.h"
#include "tests/support/test_directory.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* roleVariable = "QUELP_LEADER_GONE_ROLE";

// The role: SIGTERM ignored; the main thread alone ends, another runs on.
[[maybe_unused]] const bool roleMode = [] {
  if (std::getenv(roleVariable) == nullptr)
    return false;
  ::signal(SIGTERM, SIG_IGN);
  std::thread([] {
    ::sleep(300);
    std::_Exit(0);
  }).detach();
  ::syscall(SYS_exit, 0);
  return false;
}();

// startRole: the copy at path in the role; its pid, or -1.
pid_t startRole(const std::string& path) {
  const std::string entry = std::string(roleVariable) + "=1";
  const std::string name = baseName(path);
  const char* argv[] = {name.c_str(), nullptr};
  const char* envp[] = {entry.c_str(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execve(path.c_str(), const_cast<char* const*>(argv), const_cast<char* const*>(envp));
    ::_exit(127);
  }
  return pid;
}

char stateOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string line{std::istreambuf_iterator<char>(file), {}};
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '\0';
}

// blockedWritingErrors: quelp sits in a write to its standard error.
bool blockedWritingErrors(pid_t quelp) {
  std::ifstream file("/proc/" + std::to_string(quelp) + "/syscall");
  std::string number, descriptor;
  file >> number >> descriptor;
  return number == std::to_string(SYS_write) && descriptor == "0x2";
}

// Session: quelp with its standard error on a pipe filled to the brim, so
// that it stops at its first error line until the test drains it.
struct Session {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
  std::size_t stuffed = 0;
  std::string outText, errText;
  bool draining = false; // standard error is read too
  ~Session() {
    for (const int fd : {in, out, err})
      if (fd >= 0)
        ::close(fd);
    endChild(pid);
  }
  // pump: what the pipes hold, waiting up to 20 ms.
  void pump() {
    pollfd fds[] = {{out, POLLIN, 0}, {draining ? err : -1, POLLIN, 0}};
    if (::poll(fds, 2, 20) <= 0)
      return;
    char block[4096];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0)
        continue;
      const ssize_t got = ::read(fds[i].fd, block, sizeof block);
      if (got > 0)
        (i == 0 ? outText : errText).append(block, static_cast<std::size_t>(got));
    }
  }
  // until: pumps until the condition holds; false after 20 s.
  template <typename Condition> bool until(Condition condition) {
    for (const auto deadline = Clock::now() + std::chrono::seconds(20); !condition();) {
      if (Clock::now() > deadline)
        return false;
      pump();
    }
    return true;
  }
  // drain: the rest of both, once quelp has ended.
  void drain() {
    char block[4096];
    for (ssize_t got = 0; (got = ::read(out, block, sizeof block)) > 0;)
      outText.append(block, static_cast<std::size_t>(got));
    for (ssize_t got = 0; (got = ::read(err, block, sizeof block)) > 0;)
      errText.append(block, static_cast<std::size_t>(got));
  }
  std::string errors() const { return errText.substr(std::min(stuffed, errText.size())); }
};

bool startSession(Session& session, const std::vector<std::string>& args) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(err, O_CLOEXEC | O_NONBLOCK) != 0)
    return false;
  for (char block[4096] = {};;) {
    const ssize_t wrote = ::write(err[1], block, sizeof block);
    if (wrote > 0)
      session.stuffed += static_cast<std::size_t>(wrote);
    else if (::write(err[1], block, 1) == 1)
      ++session.stuffed;
    else
      break;
  }
  std::vector<std::string> words{quelpBinary()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<std::string> entries = quelpEnvironment();
  std::vector<char*> argv, envp;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  for (std::string& entry : entries)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  session.pid = ::fork();
  if (session.pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::fcntl(STDERR_FILENO, F_SETFL, 0); // quelp's writes block
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  session.in = in[1];
  session.out = out[0];
  session.err = err[0];
  return session.pid > 0;
}

// highestDescriptor: the highest descriptor the process has open, or 0.
rlim_t highestDescriptor(pid_t pid) {
  rlim_t highest = 0;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
    highest = std::max<rlim_t>(highest, std::stoul(entry.path().filename().string()));
  return highest;
}

// setFileLimit: the process's soft open-file limit (RLIM_INFINITY: up to
// the hard one), the hard one kept.
bool setFileLimit(pid_t pid, rlim_t soft) {
  rlimit files{};
  if (::prlimit(pid, RLIMIT_NOFILE, nullptr, &files) != 0)
    return false;
  files.rlim_cur = soft == RLIM_INFINITY ? files.rlim_max : soft;
  return ::prlimit(pid, RLIMIT_NOFILE, &files, nullptr) == 0;
}

TEST(NamespaceCheck, FailingForWantOfADescriptorDoesNotStick) {
  // /proc is then this namespace's own, and a pidfd can be had.
  RUN_ALONE_IN_PID_NAMESPACE();
  TestDirectory dir;
  ASSERT_FALSE(dir.path.empty());
  Children children;
  const std::string plain = sleepCopy(dir.path);
  ASSERT_FALSE(plain.empty());
  const pid_t first = children.start(plain);
  ASSERT_GT(first, 0);
  const std::string leader = dir.path + "/q" + std::to_string(::getpid()) + "lead";
  ASSERT_TRUE(copyExecutable(realPath("/proc/self/exe"), leader));
  const pid_t second = startRole(leader);
  ASSERT_GT(second, 0);
  children.pids.push_back(second);
  // A zombie main thread of a process that has not ended: the role is in place.
  bool leaderGone = false;
  for (int i = 0; i < 1000 && !leaderGone; ++i) {
    leaderGone = stateOf(second) == 'Z' && children.running(second);
    if (!leaderGone)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(leaderGone);
  ASSERT_TRUE(waitPastStartTick(second));
  const std::string firstLine = decimalLine(first, programNotation(plain));
  const std::string secondLine = decimalLine(second, baseName(leader));

  Session session;
  ASSERT_TRUE(startSession(session, {"/P", "--wait=1", baseName(plain), baseName(leader)}));
  const std::string firstAsked = "Target: " + firstLine + quelpPrompt;
  ASSERT_TRUE(session.until([&] { return session.outText == firstAsked; })) << session.outText;
  // Held: the directory and, newest and highest, the exe link. At a limit
  // of the link's number, the place it leaves is not to be had for the check.
  const rlim_t limit = highestDescriptor(session.pid);
  ASSERT_GE(limit, 5u);
  ASSERT_TRUE(setFileLimit(session.pid, limit));
  ASSERT_EQ(::write(session.in, "y\n", 2), 2);
  ASSERT_TRUE(session.until([&] { return blockedWritingErrors(session.pid); })) << session.outText;
  ASSERT_TRUE(setFileLimit(session.pid, RLIM_INFINITY));
  session.draining = true;
  const std::string secondAsked = firstAsked + "Target: " + secondLine + quelpPrompt;
  ASSERT_TRUE(session.until([&] { return session.outText == secondAsked; })) << session.outText;
  const Clock::time_point answered = Clock::now();
  ASSERT_EQ(::write(session.in, "y\n", 2), 2);
  ::close(session.in);
  session.in = -1;
  int status = 0;
  ASSERT_TRUE(
      session.until([&] { return ::waitpid(session.pid, &status, WNOHANG) == session.pid; }));
  session.pid = -1;
  const double seconds = std::chrono::duration<double>(Clock::now() - answered).count();
  session.drain();
  EXPECT_EQ(session.outText, secondAsked + "Killed: " + secondLine);
  EXPECT_EQ(session.errors(), "QUELP.Error:Process termination failed(4): " + firstLine +
                                  "QUELP.Error:Process did not end: " + secondLine);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  EXPECT_GE(seconds, 1.0);
  EXPECT_LT(seconds, 20);
  EXPECT_TRUE(children.running(first)) << "signalled, though it could not be kept";
  EXPECT_TRUE(children.running(second));
}

} // namespace
