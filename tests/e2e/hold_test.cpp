// The hold through the whole program: a process that cannot be held, or is
// no longer the one the snapshot read, is reported as a failed termination
// and never shown at a prompt nor killed; one that ends while the prompt
// waits is not killed either.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/e2e_rows.h"
#include "tests/support/prompt.h"

namespace {

// 12 runs on as the snapshot read it; each other process is one of the
// ways a hold is refused.
constexpr const char* fixture = R"(process 1 0 C:\OS2\INIT.EXE
process 12 1 C:\OS2\CMD.EXE
process 20 1 hold-rc=5 C:\OS2\LOCKED.EXE
process 21 1 ended D:\APPS\GONE.EXE
process 22 1 replaced D:\APPS\EDIT.EXE
process 23 1 exec=D:\APPS\OTHER.EXE D:\APPS\EDIT.EXE
process 24 1 exec=D:\APPS\SAME.EXE D:\APPS\SAME.EXE
process 25 1 ends-when-held D:\APPS\QUICK.EXE
process 26 1 module-fails D:\APPS\HIDDEN.EXE
)";

const std::string line12 = "   12:C:\\OS2\\CMD.EXE\n";
const std::string line20 = "   20:C:\\OS2\\LOCKED.EXE\n";
const std::string line21 = "   21:D:\\APPS\\GONE.EXE\n";
const std::string line22 = "   22:D:\\APPS\\EDIT.EXE\n";
const std::string line23 = "   23:D:\\APPS\\EDIT.EXE\n";
const std::string line24 = "   24:D:\\APPS\\SAME.EXE\n";
const std::string line25 = "   25:D:\\APPS\\QUICK.EXE\n";
const std::string line26 = "   26:\n";

const std::string& prompt = quelpPrompt;

std::string target(const std::string& line) {
  return "Target: " + line + prompt;
}

std::string failed(unsigned rc, const std::string& line) {
  return "QUELP.Error:Process termination failed(" + std::to_string(rc) + "): " + line;
}

struct HoldCase {
  const char* name;
  std::vector<std::string> args;
  std::string input{};
  std::string out{};
  std::string err{};
  int exitCode = 0;
  std::string killLog{};
};

// Each failed termination leaves a process that may still run: exit code 3
// (under /R the last pid all the same).
TEST(Hold, RefusedHoldsAreFailedTerminationsWithoutAPromptOrAKill) {
  const std::vector<HoldCase> rows = {
      {.name = "the hold's own code", .args = {"20"}, .err = failed(5, line20), .exitCode = 3},
      {.name = "ended since the snapshot",
       .args = {"21"},
       .err = failed(303, line21),
       .exitCode = 3},
      {.name = "its id given to a new process of the same module",
       .args = {"22"},
       .err = failed(303, line22),
       .exitCode = 3},
      {.name = "it runs another program since",
       .args = {"23"},
       .err = failed(303, line23),
       .exitCode = 3},
      {.name = "an exec of the same program is still it",
       .args = {"24"},
       .out = killed(line24),
       .killLog = killLog(24)},
      {.name = "a module whose name failed is held by its empty name",
       .args = {"26"},
       .out = killed(line26),
       .killLog = killLog(26)},
      // Refused before the prompt: only the process that could be held is
      // shown and asked about.
      {.name = "/P asks about the held one only",
       .args = {"/P", "20", "22", "12"},
       .input = "y\n",
       .out = target(line12) + killed(line12),
       .err = failed(5, line20) + failed(303, line22),
       .exitCode = 3,
       .killLog = killLog(12)},
      {.name = "a wildcard asks about the held ones only",
       .args = {"D:\\APPS\\*"},
       .input = "n\ny\n",
       .out = target(line24) + target(line25),
       .err = failed(303, line21) + failed(303, line22) + failed(303, line23) + failed(303, line25),
       .exitCode = 3,
       .killLog = killLog(25, 303)},
      // Held, shown, then ended while the prompt waited: the kill finds the
      // hold's process gone and reaches nothing.
      {.name = "ended at the prompt",
       .args = {"/P", "25"},
       .input = "y\n",
       .out = target(line25),
       .err = failed(303, line25),
       .exitCode = 3,
       .killLog = killLog(25, 303)},
      {.name = "a refused hold is no pid for /R",
       .args = {"/R", "12", "22"},
       .out = killed(line12),
       .err = failed(303, line22),
       .exitCode = 12,
       .killLog = killLog(12)},
      // A refused hold ends neither the target nor the run.
      {.name = "refusals and a kill under /Y",
       .args = {"/Y", "GONE", "EDIT", "CMD"},
       .out = killed(line12),
       .err = failed(303, line21) + failed(303, line22) + failed(303, line23),
       .exitCode = 3,
       .killLog = killLog(12)},
  };
  expectRows(rows, SimRun{fixture});
}

} // namespace
