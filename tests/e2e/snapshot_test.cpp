// The snapshot through quelp-sim: thread records, 32-bit ids, systems too
// large for the first status buffer, module names that cannot be had, a
// status buffer left as garbage; and the start-up of quelp-sim itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/e2e_rows.h"
#include "tests/support/run_process.h"
#include "tests/support/sim_run.h"
#include "tests/support/test_directory.h"

namespace {

// Unlike a shared fixture, each row brings its own system. An omitted killLog expects that nothing
// was killed.
struct SnapshotCase {
  const char* name;
  std::string fixture;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int exitCode;
  std::string killLog = "";
};

// The parameter type is what turns the braced lists in the tests into SnapshotCase rows.
void expectRuns(const std::vector<SnapshotCase>& cases) {
  expectRows(cases);
}

// A process whose module name cannot be had keeps its line, with nothing after the colon. The path
// limit works the same way: 3 + 256 = 259 bytes are shown in full, while one byte more drops the
// name altogether instead of cutting it.
TEST(Snapshot, RecordsAsTheFixtureLaysThemOut) {
  const std::string longPath = "C:\\" + std::string(256, 'L'); // 259 bytes: fits
  const std::string tooLong = longPath + "X";                  // 260 bytes: does not
  expectRuns({
      {"no process at all", "", {"/L"}, "", "", 0},
      {"no process to kill", "", {"12"}, "", notFound("PID:   12"), 0},
      {"thread records are stepped over",
       "process 1 0 threads=3 C:\\A.EXE\n"
       "process 2 1 C:\\B.EXE\n"
       "process 3 1 threads=65535 C:\\C.EXE\n"
       "process 4 3 threads=1 C:\\D.EXE\n",
       {"/L"},
       simProcessLine(1, "C:\\A.EXE") + simProcessLine(2, "C:\\B.EXE") +
           simProcessLine(3, "C:\\C.EXE") + simProcessLine(4, "C:\\D.EXE"),
       "",
       0},
      {"snapshot order, not pid order",
       "process 9 0 C:\\Z.EXE\nprocess 3 9 C:\\A.EXE\n",
       {"/L"},
       simProcessLine(9, "C:\\Z.EXE") + simProcessLine(3, "C:\\A.EXE"),
       "",
       0},
      {"one module, two processes",
       "process 5 1 C:\\CMD.EXE\nprocess 6 1 C:\\CMD.EXE\n",
       {"/L"},
       simProcessLine(5, "C:\\CMD.EXE") + simProcessLine(6, "C:\\CMD.EXE"),
       "",
       0},
      {"module name fails",
       "process 5 1 module-fails C:\\CMD.EXE\nprocess 6 1\n",
       {"/L"},
       "    5:\n    6:\n",
       "",
       0},
      {"259-byte module path",
       "process 5 1 " + longPath,
       {"/L"},
       simProcessLine(5, longPath),
       "",
       0},
      {"260-byte module path", "process 5 1 " + tooLong, {"/L"}, "    5:\n", "", 0},
      {"escaped bytes",
       "process 5 1 D:\\%95%5C\\100%%.EXE",
       {"/L"},
       simProcessLine(5, "D:\\\x95\x5C\\100%.EXE"),
       "",
       0},
  });
}

TEST(Snapshot, IdsAbove16Bits) {
  // 4464 is 70000 with its high half cut off: a truncated id would name it.
  const std::string fixture = "process 4464 1 C:\\SMALL.EXE\n"
                              "process 70000 4194304 C:\\BIG.EXE\n"
                              "process 4194304 1 C:\\TOP.EXE\n";
  // 4194304 is 0x400000, so the /X row checks both reading and printing of an id that needs more
  // than four hexadecimal digits. The two kill rows select 70000 and 4464 in turn; the log shows
  // that neither is taken for the other.
  expectRuns({
      {"listed in full",
       fixture,
       {"/L"},
       simProcessLine(4464, "C:\\SMALL.EXE") + simProcessLine(70000, "C:\\BIG.EXE") +
           simProcessLine(4194304, "C:\\TOP.EXE"),
       "",
       0},
      {"listed in hexadecimal", fixture, {"/X", "/L", "400000"}, "400000:C:\\TOP.EXE\n", "", 0},
      {"killed alone",
       fixture,
       {"70000"},
       "Killed: " + simProcessLine(70000, "C:\\BIG.EXE"),
       "",
       0,
       "DosKillProcess 1 70000 0\n"},
      {"the low half is another process",
       fixture,
       {"4464"},
       "Killed: " + simProcessLine(4464, "C:\\SMALL.EXE"),
       "",
       0,
       "DosKillProcess 1 4464 0\n"},
  });
}

TEST(Snapshot, MoreProcessesThanTheFirstBufferHolds) {
  // 3000 records of 32 bytes each overflow 65280 bytes; with two thread
  // records each they need 264000, three doublings.
  for (const char* threads : {"", "threads=2 "}) {
    SCOPED_TRACE(threads);
    std::string fixture, listing;
    for (int pid = 100; pid < 3100; ++pid) {
      const std::string path = "C:\\P\\N" + std::to_string(pid) + ".EXE";
      fixture += "process " + std::to_string(pid) + " 1 " + threads + path + "\n";
      listing += simProcessLine(pid, path);
    }
    expectRuns({
        {"all listed", fixture, {"/L"}, listing, "", 0},
        {"the last one killed",
         fixture,
         {"3099"},
         "Killed: " + simProcessLine(3099, "C:\\P\\N3099.EXE"),
         "",
         0,
         "DosKillProcess 1 3099 0\n"},
    });
    // The snapshot asks again with exactly twice the size, which lays out the
    // records of the pass that overflowed: a process ended since is still
    // in it, and its kill finds it gone.
    const std::string gone = simProcessLine(5000, "C:\\P\\GONE.EXE");
    fixture += "process 5000 1 ended C:\\P\\GONE.EXE\n";
    expectRuns({
        {"an ended one listed", fixture, {"/L"}, listing + gone, "", 0},
        {"an ended one not killed",
         fixture,
         {"gone"},
         "",
         "QUELP.Error:Process termination failed(303): " + gone,
         3},
    });
  }
}

// The rows named "under /F" pass no such option: it is in force unless /-F clears it. A failed
// call is then tolerated and whatever records the buffer holds are used, while /-F ends the run
// with code 2.
TEST(Snapshot, FailedStatusCall) {
  const std::string processes = "process 12 1 C:\\OS2\\CMD.EXE\n";
  // The 31 is the code set by status-rc in the fixture. The expected report ends without a
  // newline.
  const std::string failed = "QUELP.Error:Process information query failed(31)";
  const std::string garbage = "status-rc 31\nstatus-garbage\n" + processes;
  expectRuns({
      {"records kept under /F",
       "status-rc 31\n" + processes,
       {"/L"},
       simProcessLine(12, "C:\\OS2\\CMD.EXE"),
       "",
       0},
      {"garbage under /F lists nothing", garbage, {"/L"}, "", "", 0},
      {"garbage under /F kills nothing", garbage, {"12"}, "", notFound("PID:   12"), 0},
      {"garbage under /-F", garbage, {"/-F", "12"}, "", failed, 2},
      // A call that claims success is walked even under /-F.
      {"garbage with success", "status-garbage\n" + processes, {"/-F", "/L"}, "", "", 0},
  });
}

// Start-up errors belong to quelp-sim, so they carry its own name rather than QUELP, although
// argv[0] is the OS/2 path. Exit code 125 and empty standard output show that the program itself
// never began, since /? would have printed the usage text.
TEST(Snapshot, SimStartUp) {
  const TestDirectory directory;
  // The paths below are built on this one; if it were empty, the bad fixture would be written to
  // the root directory.
  ASSERT_FALSE(directory.path.empty());
  const std::string bad = directory.path + "/bad";
  writeFile(bad, "process 1 0 A\n\nbogus 3\n");
  // This path is never created, so opening it fails.
  const std::string missing = directory.path + "/missing";
  struct StartCase {
    const char* name;
    std::vector<std::string> env;
    std::string err;
  };
  const StartCase rows[] = {
      {"no variable", {}, "quelp-sim: QUELP_SIM_FIXTURE names no fixture file\n"},
      {"empty variable",
       {"QUELP_SIM_FIXTURE="},
       "quelp-sim: QUELP_SIM_FIXTURE names no fixture file\n"},
      {"missing file",
       {"QUELP_SIM_FIXTURE=" + missing},
       "quelp-sim: " + missing + ": cannot read the fixture: No such file or directory\n"},
      {"a directory",
       {"QUELP_SIM_FIXTURE=" + directory.path},
       "quelp-sim: " + directory.path + ": cannot read the fixture: Is a directory\n"},
      {"malformed line",
       {"QUELP_SIM_FIXTURE=" + bad},
       "quelp-sim: " + bad + ": line 3: unknown keyword 'bogus'\n"},
  };
  for (const StartCase& row : rows) {
    SCOPED_TRACE(row.name);
    RunRequest request;
    request.program = QUELP_SIM_BINARY;
    request.argv0 = "D:\\OS2\\quelp.exe";
    request.args = {"/?"}; // the program would print the usage text
    // The environment is passed exactly as the row gives it, so the first row really runs without
    // the fixture variable.
    request.env = row.env;
    const RunResult result = runProcess(request);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(result.exitCode, 125);
  }
}

// The targets are given in the reverse of snapshot order, and the log follows the targets. The
// refused call for pid 31 is logged too, with its code 5, and does not stop the kill of 12 after
// it.
TEST(Snapshot, KillLogAppendsEveryCall) {
  const SimRunResult result =
      runSim({"process 12 1 C:\\A.EXE\nprocess 31 1 kill-rc=5 C:\\B.EXE\nprocess 49 1 C:\\C.EXE\n",
              {"49", "31", "12"}});
  EXPECT_EQ(result.killLog,
            "DosKillProcess 1 49 0\nDosKillProcess 1 31 5\nDosKillProcess 1 12 0\n");
  // Pid 31 was refused, so it is absent here and appears only in the error text below.
  EXPECT_EQ(result.out, "Killed: " + simProcessLine(49, "C:\\C.EXE") +
                            "Killed: " + simProcessLine(12, "C:\\A.EXE"));
  EXPECT_EQ(result.err,
            "QUELP.Error:Process termination failed(5): " + simProcessLine(31, "C:\\B.EXE"));
}

} // namespace
