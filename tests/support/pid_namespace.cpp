/*
 * Runs commands through unshare and turns their exit code and files into results. The caller asks
 * for the skip reason first, then starts this binary again as a helper. The helper saves its
 * report as files in a shared directory, and the parent reads them once the run has ended.
 */
#include "tests/support/pid_namespace.h"

#include <sstream>

#include "tests/support/run_process.h"
#include "tests/support/test_directory.h"

namespace {

constexpr const char* unsharePath = "/usr/bin/unshare";

} // namespace

std::string pidNamespaceSkipReason() {
  RunRequest probe;
  probe.program = unsharePath;
  probe.args = {"--pid", "--fork", "--mount-proc", "/bin/true"};
  probe.closeInput = true;
  const RunResult run = runProcess(probe);
  if (run.exitCode == 0)
    return "";
  return "a private pid namespace is not permitted here (run as root): unshare --pid --fork "
         "--mount-proc gave exit code " +
         std::to_string(run.exitCode) + ": " + run.err;
}

HelperRun runInPidNamespace(const std::vector<std::string>& env, const std::string& directory) {
  RunRequest request;
  request.program = unsharePath;
  // Resolved here, because inside the new process /proc/self/exe would name unshare.
  request.args = {"--pid", "--fork", "--mount-proc", realPath("/proc/self/exe")};
  request.env = env;
  request.env.push_back("PATH=/usr/bin:/bin");
  request.closeInput = true;
  request.timeoutSeconds = 60;
  const RunResult run = runProcess(request);
  HelperRun result;
  result.exitCode = run.exitCode;
  std::istringstream lines(readFile(directory + "/status"));
  for (std::string line; std::getline(lines, line);) {
    // Split at the first '=', so a value may hold more of them: "why=a=b" gives "a=b".
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos)
      result.status[line.substr(0, equals)] = line.substr(equals + 1);
  }
  result.out = readFile(directory + "/out");
  result.err = readFile(directory + "/err");
  // A helper that died before reporting still yields a "fail" entry; its own is kept.
  if (run.exitCode != 0 && result.status.count("fail") == 0)
    result.status["fail"] =
        "the helper gave exit code " + std::to_string(run.exitCode) + ": " + run.err;
  return result;
}

int HelperReport::save(const std::string& out, const std::string& err) const {
  writeFile(directory + "/status", status);
  writeFile(directory + "/out", out);
  writeFile(directory + "/err", err);
  return 0;
}
