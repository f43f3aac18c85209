/*
 * Runs a program to its end with its output collected, and reads and writes whole files.
 * runProcess prepares arguments, environment and input before the fork, then one poll loop feeds
 * the input and gathers both outputs, so that neither side blocks on a full pipe. The loop ends
 * when both outputs are closed or the time is up, and only then is the child reaped and its status
 * turned into an exit code.
 */
#include "tests/support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// -1 marks a pipe that was never made, so the same cleanup serves whichever pipe2 call failed.
void closeBoth(int fds[2]) {
  if (fds[0] >= 0)
    close(fds[0]);
  if (fds[1] >= 0)
    close(fds[1]);
}

} // namespace

RunResult runProcess(const RunRequest& request) {
  RunResult result;
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    closeBoth(in);
    closeBoth(out);
    closeBoth(err);
    return result;
  }
  // The pointer arrays refer to these strings, which must stay unchanged until the exec.
  std::vector<std::string> argvStrings;
  argvStrings.push_back(request.argv0.empty() ? request.program : request.argv0);
  argvStrings.insert(argvStrings.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  for (auto& s : argvStrings)
    argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = request.env;
  std::vector<char*> envp;
  for (auto& s : envStrings)
    envp.push_back(s.data());
  envp.push_back(nullptr);

  // A regular file is what a user's "quelp ... < answers" gives.
  int fileInput = -1;
  if (request.inputFromFile) {
    // An array and not a literal, because mkstemp writes the chosen name over the X's.
    char path[] = "/tmp/quelp-input-XXXXXX";
    fileInput = mkstemp(path);
    if (fileInput >= 0) {
      // The file has no name from here on and goes away with its last descriptor, so no path out
      // of this function has to delete it.
      unlink(path);
      [[maybe_unused]] const ssize_t w =
          write(fileInput, request.input.data(), request.input.size());
      // The child shares this file offset and would otherwise start reading at the end.
      lseek(fileInput, 0, SEEK_SET);
    }
  }

  const pid_t child = fork();
  if (child == 0) {
    // closeInput wins over inputFromFile and input.
    if (request.closeInput)
      close(0);
    else
      dup2(request.inputFromFile ? fileInput : in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!request.directory.empty() && chdir(request.directory.c_str()) != 0)
      _exit(126);
    // Only the three standard streams: a descriptor the test runner left
    // open would change what a run at a descriptor limit can do.
    close_range(3, ~0U, 0);
    // A failed exec is told only by exit code 127, and a failed chdir by 126.
    execve(request.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (fileInput >= 0)
    close(fileInput);
  if (child < 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return result;
  }
  // With the signal ignored, writing to a child that has closed its input fails with EPIPE instead
  // of ending the test process.
  signal(SIGPIPE, SIG_IGN);
  // A blocking write of a long input could wait on a child that is itself waiting for its output
  // to be read.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  int inFd = in[1];
  // With nothing to send through the pipe, closing it now gives a child that reads it an immediate
  // end of input.
  if (request.input.empty() || request.inputFromFile) {
    close(inFd);
    inFd = -1;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(request.timeoutSeconds);
  int outFd = out[0], errFd = err[0];
  // The end of the outputs counts, not the child's: a process it started that still holds one
  // keeps the loop going.
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (outFd >= 0)
      fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0)
      fds[n++] = {errFd, POLLIN, 0};
    if (inFd >= 0)
      fds[n++] = {inFd, POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      result.timedOut = true;
      // The reap below then gives 128 + 9 = 137, and timedOut tells this from a kill by others.
      kill(child, SIGKILL);
      break;
    }
    // An interrupted poll starts over with the time left worked out anew, so signals cannot
    // stretch the deadline.
    if (poll(fds, n, static_cast<int>(left)) < 0)
      continue;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0)
        continue;
      if (fds[i].fd == inFd) {
        const ssize_t w =
            write(inFd, request.input.data() + written, request.input.size() - written);
        if (w > 0)
          written += static_cast<std::size_t>(w);
        // A write may take only part: of 100000 bytes, 65536 taken leave 34464 for the next round.
        // An error gives up the rest of the input, but the outputs are still read.
        if (w < 0 || written == request.input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buffer[65536];
      const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      // The stream is picked before the close below sets its descriptor to -1.
      std::string& sink = fds[i].fd == outFd ? result.out : result.err;
      if (r > 0) {
        sink.append(buffer, static_cast<std::size_t>(r));
      } else {
        close(fds[i].fd);
        (fds[i].fd == outFd ? outFd : errFd) = -1;
      }
    }
  }
  // After a timeout some are still open, and the input is too when the child closed its outputs
  // without reading it all.
  for (int fd : {inFd, outFd, errFd})
    if (fd >= 0)
      close(fd);
  int status = 0;
  waitpid(child, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Replaces what the file held; binary keeps the bytes as given.
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}
