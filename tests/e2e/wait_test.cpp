// Waiting for the end on the simulated system, whose clock moves only by
// its kills and its waits: the fixture asks for the wait (the simulated
// command line keeps '-' arguments as targets) and says how each process
// takes its SIGTERM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/e2e_rows.h"
#include "tests/support/prompt.h"

namespace {

// 30 ends at its signal, 31 ignores SIGTERM, 32 ends 800 ms after it, 33
// ends on nothing at all.
constexpr const char* processes = R"(process 1 0 C:\OS2\INIT.EXE
process 30 1 D:\APPS\QUICK.EXE
process 31 1 ignores-term D:\APPS\DEAF.EXE
process 32 1 ends-after=800 D:\APPS\SLOW.EXE
process 33 1 ignores-term ignores-kill D:\APPS\STUCK.EXE
process 34 1 kill-rc=5 D:\APPS\LOCKED.EXE
)";

const std::string line30 = "   30:D:\\APPS\\QUICK.EXE\n";
const std::string line31 = "   31:D:\\APPS\\DEAF.EXE\n";
const std::string line32 = "   32:D:\\APPS\\SLOW.EXE\n";
const std::string line33 = "   33:D:\\APPS\\STUCK.EXE\n";
const std::string line34 = "   34:D:\\APPS\\LOCKED.EXE\n";

std::string forced(const std::string& line) {
  return "Forced: " + line;
}

std::string notEnded(const std::string& line) {
  return "QUELP.Error:Process did not end: " + line;
}

std::string forceLog(unsigned pid) {
  return "PortForceProcess " + std::to_string(pid) + " 0\n";
}

// expectWaitRows: each row run on its header and the processes above.
void expectWaitRows(const std::vector<HeaderCase>& rows) {
  expectHeaderRows(rows, processes);
}

TEST(WaitForEnd, WaitForceAndWhatDidNotEnd) {
  const std::vector<HeaderCase> rows = {
      {.name = "a process that ends on its signal",
       .header = "wait\n",
       .args = {"30"},
       .out = killed(line30),
       .killLog = killLog(30)},
      {.name = "one that ends 800 ms after it is waited for without a limit",
       .header = "wait\n",
       .args = {"32"},
       .out = killed(line32),
       .killLog = killLog(32)},
      {.name = "the limit comes before its end",
       .header = "wait 500\n",
       .args = {"32", "30"},
       .out = killed(line32) + killed(line30),
       .err = notEnded(line32),
       .exitCode = 3,
       .killLog = killLog(32) + killLog(30)},
      {.name = "/R: the last pid instead of 3",
       .header = "wait 500\n",
       .args = {"/R", "31", "30"},
       .out = killed(line31) + killed(line30),
       .err = notEnded(line31),
       .exitCode = 30,
       .killLog = killLog(31) + killLog(30)},
      {.name = "kill-after forces the one that ignores SIGTERM",
       .header = "kill-after 1000\n",
       .args = {"31", "30"},
       .out = killed(line31) + killed(line30) + forced(line31),
       .killLog = killLog(31) + killLog(30) + forceLog(31)},
      {.name = "a process that ends before its time is not forced",
       .header = "kill-after 1000\n",
       .args = {"32"},
       .out = killed(line32),
       .killLog = killLog(32)},
      {.name = "/Q hides Killed and Forced, never what did not end",
       .header = "kill-after 100\nwait 5000\n",
       .args = {"/Q", "31", "33"},
       .err = notEnded(line33),
       .exitCode = 3,
       .killLog = killLog(31) + killLog(33) + forceLog(31) + forceLog(33)},
      {.name = "forced and still running when the limit comes",
       .header = "kill-after 100\nwait 5000\n",
       .args = {"33"},
       .out = killed(line33) + forced(line33),
       .err = notEnded(line33),
       .exitCode = 3,
       .killLog = killLog(33) + forceLog(33)},
      {.name = "the limit before the force: nothing forced",
       .header = "kill-after 1000\nwait 300\n",
       .args = {"31"},
       .out = killed(line31),
       .err = notEnded(line31),
       .exitCode = 3,
       .killLog = killLog(31)},
      {.name = "/X shows forced ids in hexadecimal",
       .header = "kill-after 0\n",
       .args = {"/X", "1F"},
       .out = "Killed: 001F:D:\\APPS\\DEAF.EXE\nForced: 001F:D:\\APPS\\DEAF.EXE\n",
       .killLog = killLog(31) + forceLog(31)},
  };
  expectWaitRows(rows);
}

TEST(WaitForEnd, EachForceCountsFromItsOwnSignal) {
  // Each kill takes 600 ms: 31 is signalled at 600 and due at 1600, 32 at
  // 1200, ending at 2000 before its own time (2200) comes; counted from the
  // first signal, 32 would be forced at 1600.
  const std::vector<HeaderCase> rows = {
      {.name = "own times",
       .header = "kill-time 600\nkill-after 1000\n",
       .args = {"31", "32"},
       .out = killed(line31) + killed(line32) + forced(line31),
       .killLog = killLog(31) + killLog(32) + forceLog(31)},
      // 31 falls due at 1600 while 30 and 32 are still being killed (until
      // 1800): the force is made when the wait begins.
      {.name = "a time that passed during later kills",
       .header = "kill-time 600\nkill-after 1000\n",
       .args = {"31", "30", "32"},
       .out = killed(line31) + killed(line30) + killed(line32) + forced(line31),
       .killLog = killLog(31) + killLog(30) + killLog(32) + forceLog(31)},
  };
  expectWaitRows(rows);
}

TEST(WaitForEnd, RunsThatSignalNothingEndAtOnce) {
  const std::vector<HeaderCase> rows = {
      {.name = "a list", .header = "wait 100\n", .args = {"/L", "31"}, .out = line31},
      {.name = "nothing matched",
       .header = "wait 100\n",
       .args = {"99"},
       .err = notFound("PID:   99")},
      {.name = "a kill refused",
       .header = "kill-after 0\nwait 100\n",
       .args = {"34"},
       .err = "QUELP.Error:Process termination failed(5): " + line34,
       .exitCode = 3,
       .killLog = killLog(34, 5)},
      {.name = "the answer no",
       .header = "wait 100\n",
       .args = {"/P", "31"},
       .out = "Target: " + line31 + quelpPrompt,
       .input = "n\n"},
      // A quit ends the run at once, without the wait.
      {.name = "a quit",
       .header = "wait 100\n",
       .args = {"/P", "31", "33"},
       .out =
           "Target: " + line31 + quelpPrompt + killed(line31) + "Target: " + line33 + quelpPrompt,
       .err = "QUELP.Information:Terminate by user.\n",
       .exitCode = 1,
       .killLog = killLog(31),
       .input = "y\nq\n"},
  };
  expectWaitRows(rows);
}

TEST(WaitForEnd, DashArgumentsAreTargetsOnTheSimulatedSystem) {
  const std::vector<HeaderCase> rows = {
      {.name = "--",
       .args = {"--", "30"},
       .out = killed(line30),
       .err = notFound("MODULE:--"),
       .killLog = killLog(30)},
      {.name = "--wait is a pattern too",
       .args = {"--wait", "31"},
       .out = killed(line31),
       .err = notFound("MODULE:--wait"),
       .killLog = killLog(31)},
  };
  expectWaitRows(rows);
}

} // namespace

// The ends that have come are taken before any time is called up.
TEST(WaitForEnd, EndsAreTakenBeforeAnyTimeIsUp) {
  const std::vector<HeaderCase> rows = {
      // 30 ends at its signal (600) and falls due at 800, while 31 is being
      // killed (until 1200): it has ended, and is never forced.
      {.name = "an ended process whose time passed during later kills",
       .header = "kill-time 600\nkill-after 200\n",
       .args = {"30", "31"},
       .out = killed(line30) + killed(line31) + forced(line31),
       .killLog = killLog(30) + killLog(31) + forceLog(31)},
      // 32 ends at 800, before the limit at 1000.
      {.name = "an end before the limit",
       .header = "wait 1000\n",
       .args = {"32"},
       .out = killed(line32),
       .killLog = killLog(32)},
  };
  expectWaitRows(rows);
}

// Where descriptors are short (open-files), kills go in turns, and every
// turn's wait counts against the one limit of the run.
TEST(WaitForEnd, KillsInTurnsShareOneLimit) {
  const std::string line35 = "   35:D:\\APPS\\LATER.EXE\n";
  const std::vector<HeaderCase> rows = {
      // 32 ends at 800, which frees the one place for 35 (signalled at 800,
      // ending at 1400): the limit comes at 1000, not 200 ms after the turn.
      {.name = "a turn counts against the limit",
       .header = "open-files 1\nwait 1000\nprocess 35 1 ends-after=600 D:\\APPS\\LATER.EXE\n",
       .args = {"32", "35"},
       .out = killed(line32) + killed(line35),
       .err = notEnded(line35),
       .exitCode = 3,
       .killLog = killLog(32) + killLog(35)},
      {.name = "within the limit",
       .header = "open-files 1\nwait 2000\nprocess 35 1 ends-after=600 D:\\APPS\\LATER.EXE\n",
       .args = {"32", "35"},
       .out = killed(line32) + killed(line35),
       .killLog = killLog(32) + killLog(35)},
      // 31 never ends within the limit: 33 cannot be kept, so it is never
      // signalled, and its failure is reported.
      {.name = "no place frees within the limit",
       .header = "open-files 1\nwait 300\n",
       .args = {"31", "33"},
       .out = killed(line31),
       .err = "QUELP.Error:Process termination failed(4): " + line33 + notEnded(line31),
       .exitCode = 3,
       .killLog = killLog(31)},
  };
  expectWaitRows(rows);
}

// A hold that finds no descriptor while the only kept process has ended and
// been taken: no turn is left to wait, and the run goes on (it never loops).
TEST(WaitForEnd, NoTurnWithNothingKept) {
  const std::string quick31 = "   31:D:\\APPS\\QUICK.EXE\n";
  SimRun run{
      "wait\nprocess 30 1 D:\\APPS\\QUICK.EXE\nprocess 31 1 hold-rc=4 D:\\APPS\\QUICK.EXE\n"};
  run.args = {"quick"};
  const SimRunResult result = runSim(run);
  EXPECT_EQ(result.out, killed(line30));
  EXPECT_EQ(result.err, "QUELP.Error:Process termination failed(4): " + quick31);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.killLog, killLog(30));
}
