/*
 * Runs the test binary again through unshare as the first process of a new pid namespace and turns
 * the outcome into a result for the calling test. runInPidNamespace starts a helper that reports
 * through the files HelperReport::save writes, status, out and err in one directory.
 * runAloneInPidNamespace starts a single GoogleTest test and reads the result from its printed
 * output. An environment variable with the test's name tells that second run to go on with the
 * body instead of starting a third.
 */
#include "tests/support/pid_namespace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/run_process.h"
#include "tests/support/test_directory.h"

namespace {

constexpr const char* unsharePath = "/usr/bin/unshare";
// The full name of the test that runs alone, in that run.
constexpr const char* aloneVariable = "QUELP_ALONE_IN_PID_NAMESPACE";

} // namespace

std::string pidNamespaceSkipReason() {
  RunRequest probe;
  probe.program = unsharePath;
  // The same options as the real runs, on a program that does nothing, so a failure here comes
  // from making the namespace.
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
  // The link is resolved before the start: inside unshare, /proc/self/exe would name unshare
  // itself.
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
    // Only the first '=' splits, so "fail=a=b" gives the key fail and the value a=b. A line
    // without one is dropped, and a repeated key keeps its last value.
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos)
      result.status[line.substr(0, equals)] = line.substr(equals + 1);
  }
  result.out = readFile(directory + "/out");
  result.err = readFile(directory + "/err");
  // A reason the helper saved itself is kept; this one covers a helper that ended without giving
  // any.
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

AloneRun runAloneInPidNamespace() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  AloneRun result;
  // The name must match, not just be set. here is still true, so the caller goes on with its body.
  if (const char* alone = std::getenv(aloneVariable); alone != nullptr && alone == name)
    return result;
  // here stays true in this case too, and the test runs in the present namespace.
  if (!pidNamespaceSkipReason().empty())
    return result;
  result.here = false;
  RunRequest request;
  request.program = unsharePath;
  request.args = {"--pid",
                  "--fork",
                  "--mount-proc",
                  realPath("/proc/self/exe"),
                  "--gtest_filter=" + name,
                  "--gtest_color=no"};
  // An inherited entry is left out so that the one added below is the only one getenv can find.
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::string(*entry).rfind(std::string(aloneVariable) + "=", 0) != 0)
      request.env.emplace_back(*entry);
  request.env.push_back(std::string(aloneVariable) + "=" + name);
  // Standard input at its end, not closed: a closed descriptor 0 would be the
  // next file the test opens.
  request.timeoutSeconds = 600;
  const RunResult run = runProcess(request);
  // A filter that named no test would pass as well: the test must have run.
  const std::string output = run.out + run.err;
  // GoogleTest prints the skip message between this line and the SKIPPED line, so the text between
  // the two is the reason.
  const std::string started = "[ RUN      ] " + name + "\n";
  const std::size_t from = output.find(started);
  const std::size_t skipped = output.find("[  SKIPPED ] " + name);
  // A skip needs exit code 0 and both lines. Otherwise only exit code 0 with the test's OK line
  // passes, and anything else hands back the whole output.
  if (run.exitCode == 0 && from != std::string::npos && skipped != std::string::npos)
    result.skipped = output.substr(from + started.size(), skipped - from - started.size());
  else if (run.exitCode != 0 || output.find("[       OK ] " + name) == std::string::npos)
    result.failed = "alone in a pid namespace, exit code " + std::to_string(run.exitCode) +
                    (run.timedOut ? " (timed out)" : "") + ":\n" + output;
  return result;
}
