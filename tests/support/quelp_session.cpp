/*
 * Drives a live quelp over three pipes, and steers which id a new process gets. startQuelp fills
 * the session, waitForOutput pumps output into its texts until a prompt shows, answer writes to
 * its input, and finishSession closes that input, drains the rest and reaps the process. The
 * session's descriptors turn to -1 once closed, which the other functions take as the sign to
 * leave them alone. replaceWithSameId uses setNextPid and startSleep to put a new process on a
 * freed id.
 */
#include "tests/support/quelp_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "tests/support/host_support.h"
#include "tests/support/quelp_run.h"

bool startQuelp(QuelpSession& session, const std::vector<std::string>& args, rlim_t files) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    return false;
  const std::string program = quelpBinary();
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  // argv and envp point into words and entries, so neither may change until the exec. All of it is
  // built before the fork, which leaves the child only system calls.
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> entries = quelpEnvironment();
  std::vector<char*> envp;
  for (std::string& entry : entries)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  session.pid = fork();
  if (session.pid == 0) {
    if (files != 0) {
      // Soft and hard limit are both set, so an unprivileged quelp cannot raise it again. files
      // must be at least 3, or the dup2 calls below fail.
      const rlimit limit{files, files};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    // A pipe end may already sit on its standard stream (a helper may run
    // with standard input closed): then it only has to survive the exec.
    const int ends[3] = {in[0], out[1], err[1]};
    for (int stream = 0; stream < 3; ++stream) {
      // dup2 of a descriptor onto itself does nothing and would leave close-on-exec set, so the
      // flag is cleared by hand. With descriptor 0 free, in[0] is 0.
      if (ends[stream] == stream)
        fcntl(stream, F_SETFD, 0);
      else
        dup2(ends[stream], stream);
    }
    // Nothing else the test runner left open reaches quelp, so that a test
    // that sets its open-file limit knows how many it has.
    close_range(3, ~0U, 0);
    execve(program.c_str(), argv.data(), envp.data());
    // startQuelp still returns true after a failed exec; it shows as exit code 127 in
    // finishSession.
    _exit(127);
  }
  // The parent must drop the child's ends, or the output pipes would never come to their end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  session.in = in[1];
  session.out = out[0];
  session.err = err[0];
  return session.pid > 0;
}

bool pumpSession(QuelpSession& session, SessionClock::time_point deadline) {
  // poll skips a negative descriptor and leaves its revents 0, so a closed stream can stay in the
  // array.
  pollfd fds[2] = {{session.out, POLLIN, 0}, {session.err, POLLIN, 0}};
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SessionClock::now());
  if (left.count() <= 0 || (session.out < 0 && session.err < 0))
    return false;
  // A timeout or an interrupted poll is not the end: the next call checks the deadline.
  if (poll(fds, 2, static_cast<int>(left.count())) <= 0)
    return true;
  int* ends[2] = {&session.out, &session.err};
  std::string* texts[2] = {&session.outText, &session.errText};
  for (int i = 0; i < 2; ++i) {
    if (*ends[i] < 0 || fds[i].revents == 0)
      continue;
    char buffer[4096];
    // One read for each ready stream, since a second could block. An end or an error closes the
    // stream for good.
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

namespace {

std::size_t occurrences(const std::string& text, std::string_view what) {
  std::size_t count = 0;
  // Matches may overlap: "aa" is found twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

} // namespace

bool waitForOutput(QuelpSession& session, std::string_view text, SessionClock::time_point deadline,
                   std::size_t count) {
  // The count covers everything since the start, so waiting for a second prompt takes count 2, not
  // 1 again.
  while (occurrences(session.outText, text) < count)
    if (!pumpSession(session, deadline))
      return false;
  return true;
}

void answer(QuelpSession& session, std::string_view text, bool last) {
  if (session.in < 0)
    return;
  (void)!write(session.in, text.data(), text.size());
  if (last) {
    close(session.in);
    session.in = -1;
  }
}

int finishSession(QuelpSession& session, SessionClock::time_point deadline) {
  // Closing the input first lets a quelp at a prompt read the end of it. Draining the output
  // before the wait keeps quelp from blocking on a full pipe.
  answer(session, "", true);
  while (pumpSession(session, deadline)) {
  }
  int status = 0;
  while (waitpid(session.pid, &status, WNOHANG) != session.pid) {
    if (SessionClock::now() > deadline) {
      kill(session.pid, SIGKILL);
      waitpid(session.pid, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool setNextPid(pid_t next, std::string& why) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> last(
      std::fopen("/proc/sys/kernel/ns_last_pid", "w"), std::fclose);
  // The file holds the last id given, so 499 is written to get 500. The flush makes the kernel's
  // refusal show here and not at the close.
  if (!last || std::fprintf(last.get(), "%d", static_cast<int>(next) - 1) < 0 ||
      std::fflush(last.get()) != 0) {
    why = std::string("skip=cannot write ns_last_pid: ") + std::strerror(errno);
    return false;
  }
  return true;
}

pid_t replaceWithSameId(pid_t first, const std::string& copy, std::string& why, bool sameTick) {
  // first must be an unreaped child of this process, as its id is free only after the reap.
  endChild(first);
  // Let a few ticks pass so that the new process is newer, or none at all.
  if (!sameTick)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Another process may take the id between the write and the fork, so each attempt sets it anew
  // and ends a child that got the wrong one.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (!setNextPid(first, why))
      return -1;
    const pid_t second = startSleep(copy);
    if (second == first)
      return second;
    endChild(second);
  }
  why = "fail=the id was not given again";
  return -1;
}
