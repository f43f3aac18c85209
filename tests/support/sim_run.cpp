#include "tests/support/sim_run.h"

#include <cstdio>

#include "tests/support/run_process.h"
#include "tests/support/test_directory.h"

namespace {

// The usage text line by line; %s is the program name.
constexpr std::string_view usageLines[] = {
    "%s - The process killer ver1.3(11 Jan 2008) for OS/2\n",
    "\t\t\t\t\tLinux port; kills only what it lists.\n",
    "\n",
    "Usage:%s [option] [process-id or module-name]\n",
    "\n",
    "Option:\n",
    "\t/F    ... Ignore DosQProcStatus() error(default)\n",
    "\t/L[+] ... Only list target process(or all process)\n",
    "\t\t  ('+'=Tree view '++'=Use control characters)\n",
    "\t/P    ... Ask before killing a process\n",
    "\t/Q    ... Be quiet\n",
    "\t/R    ... Return process-id of target process\n",
    "\t/X    ... Description of pid is hexadecimal\n",
    "\t/Y    ... Don't ask before killing a process\n",
    "\t/?    ... Show this message\n",
    "\n",
    "\tNote:/L and /P and /Y can't be used simultaneously.\n",
    "\t    :/L and (/Q or /R) can't be used simultaneously\n",
    "\t     without target process.\n",
    "\t    :/L+ and target process can't be used simultaneously.\n",
    "\n",
    "\tOptions may be preset in the %sCMD environment variable.\n",
    "\tOverride preset options by prefixing any option with - (hyphen).\n",
    "\tfor example, /-L\n",
};

} // namespace

SimRunResult runSim(const SimRun& run) {
  // Must live until the log has been read, since the fixture and log are inside it.
  const TestDirectory directory;
  if (directory.path.empty())
    return {"", "runSim: no temporary directory\n", -1, ""};
  const std::string fixturePath = directory.path + "/fixture";
  const std::string logPath = directory.path + "/kill.log";
  writeFile(fixturePath, run.fixture);

  RunRequest request;
  request.program = QUELP_SIM_BINARY;
  // Only the name the program sees; the file executed is QUELP_SIM_BINARY.
  request.argv0 = run.argv0;
  request.args = run.args;
  request.env = run.env;
  request.env.push_back("QUELP_SIM_FIXTURE=" + fixturePath);
  request.env.push_back("QUELP_SIM_LOG=" + logPath);
  request.input = run.input;
  request.closeInput = run.closeInput;
  request.inputFromFile = run.inputFromFile;
  const RunResult result = runProcess(request);

  // The log is read only after the run has ended; if none was written, killLog is "".
  return {result.out, result.err, result.exitCode, readFile(logPath)};
}

// The pid is padded to five columns, so 42 gives three spaces, "42:" and the module; a longer pid
// is not cut.
std::string simProcessLine(std::int32_t pid, std::string_view moduleName) {
  char number[16];
  std::snprintf(number, sizeof number, "%5d:", pid);
  return number + std::string(moduleName) + "\n";
}

std::string simUsageText(std::string_view programName) {
  std::string text;
  for (std::string_view line : usageLines) {
    // A line holds at most one %s. For "quelp", "Usage:%s [option]" has it at 6: "Usage:" and
    // "quelp" are appended, 8 characters are dropped and " [option]" follows. Plain copying keeps
    // a '%' in the name as it is.
    if (const std::size_t at = line.find("%s"); at != std::string_view::npos) {
      text.append(line.substr(0, at)).append(programName);
      line.remove_prefix(at + 2);
    }
    text.append(line);
  }
  return text;
}
