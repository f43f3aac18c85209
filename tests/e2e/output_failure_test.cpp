// Output that fails part way through a run: a system large enough that the
// stream fails at a flush before the last one, standard output a full disk,
// a closed descriptor or a pipe that is merged with standard error. The run
// stops at the first failed flush with the code of its cause, kills nothing
// it could not report and asks nothing no one can see.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_process.h"
#include "tests/support/test_directory.h"

namespace {

// bigFixture: processes 5 to 3004, then 300 whose kill is refused; the
// listing is far larger than any stream buffer.
std::string bigFixture() {
  std::string text;
  for (int pid = 5; pid < 3005; ++pid)
    text +=
        "process " + std::to_string(pid) + " 1 C:\\APPS\\PROGRAM" + std::to_string(pid) + ".EXE\n";
  return text + "process 3005 1 kill-rc=5 C:\\APPS\\LOCKED.EXE\n";
}

struct ShellResult {
  std::string out;
  std::string err;
  int exitCode;
  std::string killLog;
};

// inShell: runs the bash command with q standing for quelp-sim started as
// D:\OS2\quelp.exe on the fixture.
ShellResult inShell(const std::string& command, const std::string& input = "",
                    const std::string& fixture = bigFixture()) {
  const TestDirectory directory;
  writeFile(directory.path + "/fixture", fixture);
  RunRequest request;
  request.program = "/bin/bash";
  request.args = {"-c", "q() { (exec -a 'D:\\OS2\\quelp.exe' \"$S\" \"$@\"); }; " + command};
  request.env = {"PATH=/usr/bin:/bin", std::string("S=") + QUELP_SIM_BINARY,
                 "QUELP_SIM_FIXTURE=" + directory.path + "/fixture",
                 "QUELP_SIM_LOG=" + directory.path + "/kill.log"};
  request.input = input;
  const RunResult run = runProcess(request);
  return {run.out, run.err, run.exitCode, readFile(directory.path + "/kill.log")};
}

const std::string diskFull = "QUELP.Error:Output failed(112)\n";

std::string killLog(unsigned pid, unsigned rc = 0) {
  return "DosKillProcess 1 " + std::to_string(pid) + " " + std::to_string(rc) + "\n";
}

TEST(OutputFailure, StopsAtTheFirstFailedFlushWithTheCodeOfItsCause) {
  struct Row {
    const char* command;
    std::string err;
  };
  const Row rows[] = {
      {"q /L > /dev/full", diskFull},
      {"q /L+ > /dev/full", diskFull},
      {"q /L /R 5 > /dev/full", diskFull},
      {"q /L >&-", "QUELP.Error:Output failed(6)\n"},
      // The failure ends the targets: no later one is looked at or warned about.
      {"q /L '*' NOPE > /dev/full", diskFull},
  };
  for (const Row& row : rows) {
    const ShellResult result = inShell(row.command);
    EXPECT_EQ(result.err, row.err) << row.command;
    EXPECT_EQ(result.exitCode, 2) << row.command;
  }
}

TEST(OutputFailure, NoKillAfterTheFirstReportThatFails) {
  // Every "Killed: " line is written out before the next hold.
  ShellResult result = inShell("q /Y 'C:\\APPS\\*' > /dev/full");
  EXPECT_EQ(result.killLog, killLog(5));
  EXPECT_EQ(result.err, diskFull);
  EXPECT_EQ(result.exitCode, 2);
  // Nor a later target, nor its warning.
  result = inShell("q /Y /R 5 NOPE 6 > /dev/full");
  EXPECT_EQ(result.killLog, killLog(5));
  EXPECT_EQ(result.err, diskFull);
  EXPECT_EQ(result.exitCode, 2);
}

TEST(OutputFailure, PromptThatCannotBeShownKillsNothing) {
  for (const char* command : {"q /P 5 > /dev/full", "q 'PROGRAM1*' > /dev/full"}) {
    const ShellResult result = inShell(command, "y\ny\n");
    EXPECT_EQ(result.killLog, "") << command;
    EXPECT_EQ(result.err, diskFull) << command;
    EXPECT_EQ(result.exitCode, 2) << command;
  }
}

TEST(OutputFailure, MergedOutputKeepsEachReportInItsPlace) {
  const ShellResult result = inShell("q /Y 5 6 3005 7 2>&1 | cat");
  EXPECT_EQ(result.out, "Killed:     5:C:\\APPS\\PROGRAM5.EXE\n"
                        "Killed:     6:C:\\APPS\\PROGRAM6.EXE\n"
                        "QUELP.Error:Process termination failed(5):  3005:C:\\APPS\\LOCKED.EXE\n"
                        "Killed:     7:C:\\APPS\\PROGRAM7.EXE\n");
  EXPECT_EQ(result.killLog, killLog(5) + killLog(6) + killLog(3005, 5) + killLog(7));
}

// Memory that runs out ends the run early: what was listed before it is
// written out ahead of the report.
TEST(OutputFailure, OutputBeforeRunningOutOfMemoryComesFirst) {
  const ShellResult result =
      inShell("q /L /R 5 '\\APPS\\X' 2>&1 | cat", "", "pathinfo-no-memory\n" + bigFixture());
  EXPECT_EQ(result.out, "    5:C:\\APPS\\PROGRAM5.EXE\nQUELP.Error:Not enough memory.\n");
}

} // namespace

namespace {

// Output that fails while the forcing is reported: the processes are looked
// at once more, and only those still running (never forced) are reported;
// the one forced as the output failed has ended.
TEST(OutputFailure, DuringTheForcingOnlyWhatStillRunsDidNotEnd) {
  // Lines of 263 bytes: three fit bash's file-size limit of 1 KiB, a fourth
  // (the first Forced line) does not.
  const std::string path = "D:\\" + std::string(240, 'A') + ".EXE";
  std::string fixture = "kill-after 100\nwait 1000\n";
  for (const char* pid : {"40", "41", "42"})
    fixture += std::string("process ") + pid + " 1 ignores-term " + path + "\n";
  const ShellResult result =
      inShell("trap '' XFSZ; ulimit -f 1; q 40 41 42 > \"$(mktemp)\"", "", fixture);
  EXPECT_EQ(result.err, "QUELP.Error:Process did not end:    41:" + path +
                            "\nQUELP.Error:Process did not end:    42:" + path +
                            "\nQUELP.Error:Output failed(29)\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.killLog, killLog(40) + killLog(41) + killLog(42) + "PortForceProcess 40 0\n");
}

} // namespace
