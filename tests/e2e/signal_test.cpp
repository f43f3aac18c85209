// Choosing the signal on the simulated system: the fixture asks for what the
// host's --signal, --require-handler and --args ask for (the simulated
// command line keeps '-' arguments as targets), and says which signals each
// process catches and which arguments it was started with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/e2e_rows.h"
#include "tests/support/prompt.h"

namespace {

// 30 catches nothing, 31 catches HUP and USR1, 32 refuses every kill, 33
// has arguments, one with a blank and one with a control byte.
constexpr const char* processes = "process 1 0 C:\\OS2\\INIT.EXE\n"
                                  "process 30 1 D:\\APPS\\QUICK.EXE\n"
                                  "process 31 1 handles=HUP,10 D:\\APPS\\DAEMON.EXE\n"
                                  "process 32 1 kill-rc=5 D:\\APPS\\LOCKED.EXE\n"
                                  "process 33 1 args=-c,a%20b,%01x D:\\APPS\\SHELL.EXE\n";

const std::string line30 = "   30:D:\\APPS\\QUICK.EXE\n";
const std::string line31 = "   31:D:\\APPS\\DAEMON.EXE\n";
const std::string line32 = "   32:D:\\APPS\\LOCKED.EXE\n";
const std::string line33 = "   33:D:\\APPS\\SHELL.EXE\n";
const std::string line33Arguments = "   33:D:\\APPS\\SHELL.EXE -c a b \x01x\n";

std::string signalLog(unsigned pid, const std::string& signal, unsigned rc = 0) {
  return "DosKillProcess 1 " + std::to_string(pid) + " " + std::to_string(rc) + " SIG" + signal +
         "\n";
}

std::string excessive(const std::string& first, const std::string& second) {
  return "QUELP.Error:Excessive option is specified. " + first + " and " + second + "\n";
}

// expectSignalRows: each row run on its header and the processes above.
void expectSignalRows(const std::vector<HeaderCase>& rows) {
  expectHeaderRows(rows, processes);
}

TEST(ChoosingTheSignal, ReportWordsAndTheKillLog) {
  const std::vector<HeaderCase> rows = {
      {.name = "HUP is sent, not a termination",
       .header = "signal hup\n",
       .args = {"30"},
       .out = "Sent SIGHUP: " + line30,
       .killLog = signalLog(30, "HUP")},
      {.name = "KILL reads as a kill, and the log names it",
       .header = "signal 9\n",
       .args = {"30"},
       .out = killed(line30),
       .killLog = signalLog(30, "KILL")},
      // Scripts read the log line of TERM as it always was.
      {.name = "TERM chosen is the kill as before",
       .header = "signal SIGTERM\n",
       .args = {"30"},
       .out = killed(line30),
       .killLog = killLog(30)},
      {.name = "a real-time signal by its name",
       .header = "signal RTMIN+2\n",
       .args = {"30"},
       .out = "Sent SIGRTMIN+2: " + line30,
       .killLog = signalLog(30, "RTMIN+2")},
      {.name = "/Q hides what was sent, never a failure",
       .header = "signal INT\n",
       .args = {"/Q", "30", "32"},
       .err = "QUELP.Error:Sending SIGINT failed(5): " + line32,
       .exitCode = 3,
       .killLog = signalLog(30, "INT") + signalLog(32, "INT", 5)},
  };
  expectSignalRows(rows);
}

TEST(ChoosingTheSignal, RequireHandlerAndTheOptionsThatDoNotGo) {
  const std::vector<HeaderCase> rows = {
      {.name = "only the process that handles it is signalled",
       .header = "signal HUP\nrequire-handler\n",
       .args = {"30", "31"},
       .out = "Sent SIGHUP: " + line31,
       .err = "QUELP.Error:Process does not handle SIGHUP: " + line30,
       .exitCode = 3,
       .killLog = signalLog(31, "HUP")},
      {.name = "under /R the last pid stays the exit code",
       .header = "signal USR1\nrequire-handler\n",
       .args = {"/R", "31", "30"},
       .out = "Sent SIGUSR1: " + line31,
       .err = "QUELP.Error:Process does not handle SIGUSR1: " + line30,
       .exitCode = 31,
       .killLog = signalLog(31, "USR1")},
      {.name = "TERM itself, when no signal is chosen",
       .header = "require-handler\n",
       .args = {"31"},
       .err = "QUELP.Error:Process does not handle SIGTERM: " + line31,
       .exitCode = 3},
      {.name = "STOP ends nothing to wait for",
       .header = "signal STOP\nwait\n",
       .args = {"30"},
       .err = excessive("--signal=SIGSTOP", "--wait"),
       .exitCode = 1},
      {.name = "CONT ends nothing to force",
       .header = "signal cont\nkill-after 100\n",
       .args = {"30"},
       .err = excessive("--signal=SIGCONT", "--kill-after"),
       .exitCode = 1},
      {.name = "no process handles KILL",
       .header = "signal KILL\nrequire-handler\n",
       .args = {"30"},
       .err = excessive("--signal=SIGKILL", "--require-handler"),
       .exitCode = 1},
      {.name = "HUP, uncaught, ends it: --wait is no error",
       .header = "signal HUP\nwait\n",
       .args = {"30"},
       .out = "Sent SIGHUP: " + line30,
       .killLog = signalLog(30, "HUP")},
      {.name = "HUP caught: the wait reports what did not end",
       .header = "signal HUP\nwait 100\n",
       .args = {"31"},
       .out = "Sent SIGHUP: " + line31,
       .err = "QUELP.Error:Process did not end: " + line31,
       .exitCode = 3,
       .killLog = signalLog(31, "HUP")},
  };
  expectSignalRows(rows);
}

TEST(ArgumentsInTheLine, ListPromptReportAndTree) {
  const std::string prompt = "\tAre you sure?(Y=yes,N=no,A=all,Q=quit) ";
  const std::vector<HeaderCase> rows = {
      {.name = "the list",
       .header = "args\n",
       .args = {"/L", "33", "30"},
       .out = line33Arguments + line30},
      // Matching still concerns the module name alone.
      {.name = "a pattern matches module names, never arguments",
       .header = "args\n",
       .args = {"/L", "-c"},
       .err = notFound("MODULE:-c")},
      {.name = "the prompt and the report",
       .header = "args\n",
       .args = {"SHELL*"},
       .out = "Target: " + line33Arguments + prompt + killed(line33Arguments),
       .killLog = killLog(33),
       .input = "y\n"},
      {.name = "the tree",
       .header = "args\n",
       .args = {"/L+"},
       .out = "+-+-    1:C:\\OS2\\INIT.EXE\n"
              "  +---   30:D:\\APPS\\QUICK.EXE\n"
              "  +---   31:D:\\APPS\\DAEMON.EXE\n"
              "  +---   32:D:\\APPS\\LOCKED.EXE\n"
              "  +---" +
              line33Arguments},
      {.name = "without args none is shown", .args = {"/L", "33"}, .out = line33},
  };
  expectSignalRows(rows);
}

} // namespace
