/*
 * Translates a test's description of a quelp run into a RunRequest and hands it to runProcess.
 * Direct, wrapped and shell runs all take their environment from quelpEnvironment, so they differ
 * only in the command and the extra entries.
 */
#include "tests/support/quelp_run.h"

#include "tests/support/test_directory.h"

std::string quelpBinary() {
  return realPath(QUELP_BINARY);
}

std::vector<std::string> quelpEnvironment(const std::string& locale,
                                          const std::vector<std::string>& extra,
                                          const std::string& localeVariable) {
  std::vector<std::string> env{localeVariable + "=" + locale, "PATH=/usr/bin:/bin"};
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

RunResult runQuelp(const QuelpRun& run) {
  RunRequest request;
  const std::string program = run.program.empty() ? quelpBinary() : run.program;
  if (run.wrapper.empty()) {
    request.program = program;
    request.argv0 = program;
  } else {
    // The wrapper's first word is executed without a PATH search, so it must be a path. Wrapper
    // {"/usr/bin/prlimit", "--nofile=20"} with args {"/L"} gives the arguments --nofile=20,
    // quelp's path, /L.
    request.program = run.wrapper.front();
    request.args.assign(run.wrapper.begin() + 1, run.wrapper.end());
    request.args.push_back(program);
  }
  request.args.insert(request.args.end(), run.args.begin(), run.args.end());
  request.env = quelpEnvironment(run.locale, run.env, run.localeVariable);
  request.input = run.input;
  request.inputFromFile = run.inputFromFile;
  // With keepInputOpen and no input the descriptor exists and reads meet end of input, rather than
  // failing on a closed descriptor.
  request.closeInput = run.input.empty() && !run.keepInputOpen;
  request.directory = run.directory;
  request.timeoutSeconds = run.timeoutSeconds;
  return runProcess(request);
}

RunResult runQuelpShell(const std::string& command, const std::vector<std::string>& extra) {
  RunRequest request;
  request.program = "/bin/sh";
  request.args = {"-c", command};
  std::vector<std::string> entries{"Q=" + quelpBinary()};
  entries.insert(entries.end(), extra.begin(), extra.end());
  request.env = quelpEnvironment("C", entries);
  request.closeInput = true;
  return runProcess(request);
}
