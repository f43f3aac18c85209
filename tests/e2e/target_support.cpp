#include "e2e/target_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/run_process.h"

namespace {

// runWithFileInput: like runProcess, but with standard input read from a
// regular file and the output streams collected through files.
RunResult runWithFileInput(const RunRequest& request, const std::string& directory) {
  RunResult result;
  const std::string inPath = directory + "/stdin";
  const std::string outPath = directory + "/stdout";
  const std::string errPath = directory + "/stderr";
  writeFile(inPath, request.input);
  std::vector<std::string> argvStrings{request.argv0};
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

  const pid_t child = fork();
  if (child == 0) {
    const int in = open(inPath.c_str(), O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0)
      _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    alarm(static_cast<unsigned>(request.timeoutSeconds));
    execve(request.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (child < 0)
    return result;
  int status = 0;
  waitpid(child, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

} // namespace

SimOutcome invokeSim(const SimInvocation& invocation) {
  const std::string directory = tempDirectory();
  const std::string fixturePath = directory + "/fixture";
  const std::string logPath = directory + "/kills.log";
  writeFile(fixturePath, invocation.fixture);

  RunRequest request;
  request.program = QUELP_SIM_BINARY;
  request.argv0 = simArgv0;
  request.args = invocation.args;
  request.env = {"QUELP_SIM_FIXTURE=" + fixturePath, "QUELP_SIM_LOG=" + logPath};
  request.input = invocation.input;
  request.closeInput = invocation.closeInput;
  const RunResult run =
      invocation.inputFromFile ? runWithFileInput(request, directory) : runProcess(request);

  SimOutcome outcome{run.out, run.err, run.exitCode, readFile(logPath)};
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  return outcome;
}
