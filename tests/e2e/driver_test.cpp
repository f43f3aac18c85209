// The program driver through quelp-sim: validation messages and the usage
// text byte for byte, option forms, the program name, pid arguments, the
// query failure and the exit code (with /R on every path).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/e2e_rows.h"
#include "tests/support/sim_run.h"

namespace {

// The ids are chosen to tell decimal from hexadecimal: 31 is 1F in hexadecimal, and 49 is 31 in
// hexadecimal, so the argument 31 selects a different process in each base. 70000 needs more than
// 16 bits, fills the five-column id field and does not fit in an exit code.
constexpr const char* fixture = R"(process 1 0 D:\OS2\INIT.EXE
process 12 1 C:\OS2\CMD.EXE
process 31 12 D:\APPS\EDIT.EXE
process 49 12 D:\APPS\VIEW.EXE
process 70000 12 D:\APPS\BIG.EXE
)";

const std::string line1 = "    1:D:\\OS2\\INIT.EXE\n";
const std::string line12 = "   12:C:\\OS2\\CMD.EXE\n";
const std::string line31 = "   31:D:\\APPS\\EDIT.EXE\n";
const std::string line49 = "   49:D:\\APPS\\VIEW.EXE\n";
const std::string line70000 = "70000:D:\\APPS\\BIG.EXE\n";
// Listing without a target is expected in the fixture's order. The five lines must stay defined
// above this one, since objects at namespace scope in one file are initialized from top to bottom.
const std::string allLines = line1 + line12 + line31 + line49 + line70000;

const std::string usage = simUsageText("QUELP");
const std::string excessiveTarget = "QUELP.Error:Excessive target process is specified.\n";

// With /L, /Q and the suffix below, the text ends in "/L and /Q without target process". The
// suffix stays empty for pairs that are refused whether or not a target is given.
std::string excessiveOption(const std::string& list, const std::string& other,
                            const std::string& suffix = "") {
  return "QUELP.Error:Excessive option is specified. " + list + " and " + other + suffix + "\n";
}
const std::string withoutTarget = " without target process";

// One row of a table: the arguments and what the run must leave behind. A row that leaves out
// killLog expects an empty one, so it also states that nothing was killed.
struct DriverCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int exitCode;
  std::string killLog = "";
};

// Runs a table against one fixture and one argv0, both carried by the base run, while each row
// supplies its own arguments.
void expectRuns(const std::vector<DriverCase>& cases, const std::string& fixtureText = fixture,
                const std::string& argv0 = simArgv0) {
  SimRun base{fixtureText};
  base.argv0 = argv0;
  expectRows(cases, base);
}

// The rows pin down which message wins when several apply: a bad option met before /?, then help,
// then a missing or excessive target, then an option that conflicts with the listing. Among
// conflicts, /P or /Y is named first, then /Q, then /R. With plain /L, /Q and /R conflict only
// while there is no target, whereas /P and /Y conflict with or without one.
TEST(Driver, ValidationMessagesInTheirOrder) {
  // A run that ends here exits with 1, but with 0 once /R has been applied, because /R returns the
  // last process id and none has been handled yet. In "/Z /R" the scan stops before /R, so the
  // code stays 1.
  expectRuns({
      {"nothing at all", {}, "", notSpecified, 1},
      {"help", {"/?"}, usage, "", 1},
      {"help then /R", {"/?", "/R"}, usage, "", 0},
      {"/R then help", {"/R", "/?"}, usage, "", 0},
      {"help beats a later bad option", {"/?", "/Z"}, usage, "", 1},
      {"a bad option stops before help", {"/Z", "/?"}, "", unrecognized("/Z"), 1},
      {"/R then a bad option", {"/R", "/Z"}, "", unrecognized("/Z"), 0},
      {"nothing after a bad option applies", {"/Z", "/R"}, "", unrecognized("/Z"), 1},
      {"help cleared again", {"/?", "/-?"}, "", notSpecified, 1},
      {"a bad option after a target kills nothing", {"12", "/Z"}, "", unrecognized("/Z"), 1},
      {"targets after a bad option are not counted",
       {"/L+", "/Z", "12"},
       "",
       unrecognized("/Z"),
       1},
      {"tree with a target", {"/L+", "12"}, "", excessiveTarget, 1},
      {"drawn tree with a target before it", {"12", "/L++"}, "", excessiveTarget, 1},
      {"excessive target comes before excessive option",
       {"/L+", "/P", "12"},
       "",
       excessiveTarget,
       1},
      {"/L /Q without target", {"/L", "/Q"}, "", excessiveOption("/L", "/Q", withoutTarget), 1},
      {"/L /R without target", {"/L", "/R"}, "", excessiveOption("/L", "/R", withoutTarget), 0},
      {"/Q is named before /R",
       {"/L", "/Q", "/R"},
       "",
       excessiveOption("/L", "/Q", withoutTarget),
       0},
      {"/L /P with a target", {"/L", "/P", "12"}, "", excessiveOption("/L", "/P"), 1},
      {"/L /P without target has no suffix", {"/L", "/P"}, "", excessiveOption("/L", "/P"), 1},
      {"/Y is named before /Q", {"/L", "/Y", "/Q"}, "", excessiveOption("/L", "/Y"), 1},
      {"/L++ /Y", {"/L++", "/Y"}, "", excessiveOption("/L++", "/Y"), 1},
      {"/L+ /R", {"/L+", "/R"}, "", excessiveOption("/L+", "/R"), 0},
      {"/L+ /Q", {"/L+", "/Q"}, "", excessiveOption("/L+", "/Q"), 1},
      {"/L+ /P", {"/L+", "/P"}, "", excessiveOption("/L+", "/P"), 1},
      {"the later of /P and /Y: /Y", {"/L", "/P", "/Y", "12"}, "", excessiveOption("/L", "/Y"), 1},
      {"the later of /P and /Y: /P", {"/L", "/Y", "/P", "12"}, "", excessiveOption("/L", "/P"), 1},
      {"/-P resets /Y", {"/L", "/Y", "/-P", "12"}, line12, "", 0},
  });
}

TEST(Driver, UnrecognizedOptions) {
  expectRuns({
      {"lone slash", {"/"}, "", unrecognized("/"), 1},
      {"slash and hyphen", {"/-"}, "", unrecognized("/-"), 1},
      {"two hyphens", {"/--Q"}, "", unrecognized("/--Q"), 1},
      {"/A", {"/A"}, "", unrecognized("/A"), 1},
      {"/S", {"/S"}, "", unrecognized("/S"), 1},
      {"the whole token is named", {"/Zap", "12"}, "", unrecognized("/Zap"), 1},
      {"a byte above 127", {"/\xCC"}, "", unrecognized("/\xCC"), 1},
      {"a negated byte above 127", {"/-\xD1"}, "", unrecognized("/-\xD1"), 1},
      // The host shows them as '?'; the simulated system prints what was typed.
      {"control bytes as typed", {"/Z\x1b]0;x\x07"}, "", unrecognized("/Z\x1b]0;x\x07"), 1},
      {"A /Z B", {"A", "/Z", "B"}, "", unrecognized("/Z"), 1},
  });
}

TEST(Driver, OptionForms) {
  expectRuns({
      {"/Lfoo lists", {"/Lfoo", "12"}, line12, "", 0},
      {"/Lx+ lists", {"/Lx+", "12"}, line12, "", 0},
      {"/L+x is the tree", {"/L+x", "12"}, "", excessiveTarget, 1},
      {"/L+x named /L+", {"/L+x", "/Y"}, "", excessiveOption("/L+", "/Y"), 1},
      {"/L+++ named /L++", {"/L+++", "/Y"}, "", excessiveOption("/L++", "/Y"), 1},
      {"/L++x named /L++", {"/L++x", "/P"}, "", excessiveOption("/L++", "/P"), 1},
      {"lower case", {"/l++", "/y"}, "", excessiveOption("/L++", "/Y"), 1},
      {"/q", {"/q", "/L"}, "", excessiveOption("/L", "/Q", withoutTarget), 1},
      {"/-L++ kills", {"/L++", "/-L++", "12"}, killed(line12), "", 0, killLog(12)},
      {"/Y- acts as /Y", {"/Y-", "12"}, killed(line12), "", 0, killLog(12)},
      {"/Qxyz is quiet", {"/Qxyz", "12", "99"}, "", "", 0, killLog(12)},
      {"/-Q undoes /Q", {"/Q", "/-Q", "99"}, "", notFound("PID:   99"), 0},
      {"/x reads hexadecimal", {"/x", "/L", "1f"}, "001F:D:\\APPS\\EDIT.EXE\n", "", 0},
      {"/-X reads decimal again", {"/X", "/-X", "/L", "31"}, line31, "", 0},
      {"options after targets apply to them", {"12", "31", "/L"}, line12 + line31, "", 0},
      {"-Q is a target", {"-Q"}, "", notFound("MODULE:-Q"), 0},
      {"a pattern's control bytes as typed",
       {"q\x1b[2J\x9b"},
       "",
       notFound("MODULE:q\x1b[2J\x9b"),
       0},
  });
}

// Only the host reads '-' arguments as options; the simulated system keeps
// the OS/2 rule, under which each is a pattern and the run goes on.
TEST(Driver, DashArgumentsAreTargets) {
  // A target that matches nothing is a warning and no failure: the run goes on to the next target
  // and the exit code stays 0.
  expectRuns({
      {"-x", {"-x"}, "", notFound("MODULE:-x"), 0},
      {"-9 does not stop the kill",
       {"-9", "12"},
       killed(line12),
       notFound("MODULE:-9"),
       0,
       killLog(12)},
      {"--help", {"--help"}, "", notFound("MODULE:--help"), 0},
      {"-h", {"-h"}, "", notFound("MODULE:-h"), 0},
      {"--version", {"--version"}, "", notFound("MODULE:--version"), 0},
      {"--list is counted as a target", {"/L", "--list"}, "", notFound("MODULE:--list"), 0},
  });
}

// A process is selected once per run, so a second 12 finds nothing left. Id 0 and the empty
// argument, which reads as 0, mean all processes when listing but kill nothing.
TEST(Driver, TargetsAndExitCodes) {
  // With /R the code is the last id killed or listed, even if /Q hid the line, and a later miss
  // does not clear it. For 70000 the low 8 bits are 70000 - 273 * 256 = 112.
  expectRuns({
      {"kill by pid", {"12"}, killed(line12), "", 0, killLog(12)},
      {"list by pid", {"/L", "12"}, line12, "", 0},
      {"list everything", {"/L"}, allLines, "", 0},
      {"no such pid", {"99"}, "", notFound("PID:   99"), 0},
      {"the same pid twice", {"/L", "12", "12"}, line12, notFound("PID:   12"), 0},
      {"pid 0 kills nothing", {"0"}, "", "", 0},
      {"empty argument kills nothing", {""}, "", "", 0},
      {"pid 0 lists everything", {"/L", "0"}, allLines, "", 0},
      {"empty argument lists everything", {"/L", ""}, allLines, "", 0},
      {"/R kill", {"/R", "12"}, killed(line12), "", 12, killLog(12)},
      {"/R keeps the last pid through a miss",
       {"/R", "12", "99"},
       killed(line12),
       notFound("PID:   99"),
       12,
       killLog(12)},
      {"/R of a miss", {"/R", "99"}, "", notFound("PID:   99"), 0},
      {"/R keeps the low 8 bits",
       {"/R", "70000"},
       killed(line70000),
       "",
       70000 % 256,
       killLog(70000)},
      {"/R without target", {"/R"}, "", notSpecified, 0},
      {"/L /R with a target", {"/L", "/R", "31"}, line31, "", 31},
      {"/L /Q with a target", {"/L", "/Q", "31"}, "", "", 0},
      {"/L /Q /R returns the last", {"/L", "/Q", "/R", "31", "12"}, "", "", 12},
      {"/L /Q /R of a miss", {"/L", "/Q", "/R", "99"}, "", "", 0},
      {"a target before /L is listed", {"31", "/L", "/R"}, line31, "", 31},
  });
}

// The warning shows how an argument was read: "PID:" for a number, "MODULE:" for a pattern. All 32
// bits set prints as -1 in decimal because the id is a signed 32-bit value, and as FFFFFFFF under
// /X.
TEST(Driver, PidArguments) {
  expectRuns({
      {"hexadecimal lower case", {"/X", "/L", "1f"}, "001F:D:\\APPS\\EDIT.EXE\n", "", 0},
      {"hexadecimal upper case", {"/X", "/L", "1F"}, "001F:D:\\APPS\\EDIT.EXE\n", "", 0},
      {"hexadecimal above 16 bits", {"/X", "/L", "11170"}, "11170:D:\\APPS\\BIG.EXE\n", "", 0},
      {"1F without /X is a pattern", {"/L", "1F"}, "", notFound("MODULE:1F"), 0},
      {"0x is no prefix", {"/X", "/L", "0x1F"}, "", notFound("MODULE:0x1F"), 0},
      // All 32 bits set is an id like any other, never a pattern.
      {"all ones is an id", {"/L", "4294967295"}, "", notFound("PID:   -1"), 0},
      {"all ones in hexadecimal is an id",
       {"/X", "/L", "FFFFFFFF"},
       "",
       notFound("PID:FFFFFFFF"),
       0},
      // 2^32 + 12 does not wrap to 12: a number past 32 bits is a pattern.
      {"decimal past 32 bits", {"/L", "4294967308"}, "", notFound("MODULE:4294967308"), 0},
      {"hexadecimal past 32 bits", {"/X", "/L", "10000001F"}, "", notFound("MODULE:10000001F"), 0},
      {"a sign is no number", {"/L", "+12"}, "", notFound("MODULE:+12"), 0},
      {"a blank is no number", {"/L", " 12"}, "", notFound("MODULE: 12"), 0},
  });
}

// An id typed under /X never kills by name, even where a module is named
// like the id.
TEST(Driver, AllOnesIdKillsNoModuleOfThatName) {
  // The module is named like the id, so falling back from the id to a pattern would kill 77 and
  // show in the kill log. Without /X the text FFFFFFFF is no decimal number, so the last row does
  // match by name.
  const std::string named = "process 77 1 C:\\APPS\\FFFFFFFF.EXE\n";
  expectRuns(
      {
          {"kill", {"/X", "FFFFFFFF"}, "", notFound("PID:FFFFFFFF"), 0},
          {"kill, decimal", {"4294967295"}, "", notFound("PID:   -1"), 0},
          {"list", {"/X", "/L", "ffffffff"}, "", notFound("PID:FFFFFFFF"), 0},
          {"the name itself still kills",
           {"FFFFFFFF"},
           "Killed:    77:C:\\APPS\\FFFFFFFF.EXE\n",
           "",
           0,
           killLog(77)},
      },
      named + fixture);
}

TEST(Driver, QueryFailure) {
  const std::string failing = std::string("status-rc 31\n") + fixture;
  const std::string failed = "QUELP.Error:Process information query failed(31)";
  expectRuns(
      {
          {"/-F kill", {"/-F", "12"}, "", failed, 2},
          {"/-F list", {"/-F", "/L"}, "", failed, 2},
          {"/-F with /R", {"/-F", "/R", "12"}, "", failed, 0},
          {"ignored by default", {"12"}, killed(line12), "", 0, killLog(12)},
          {"/Fno turns it back on", {"/-F", "/Fno", "12"}, killed(line12), "", 0, killLog(12)},
          {"the later /-F wins", {"/F", "/-F", "/L"}, "", failed, 2},
          {"validation comes first", {"/-F"}, "", notSpecified, 1},
      },
      failing);
  // A system out of memory for the records has nothing to walk: that
  // failure is not one /F ignores, and it is memory running out, as the
  // program's own would be.
  expectRuns(
      {{"no memory for the records, under /F", {"/L"}, "", "QUELP.Error:Not enough memory.\n", 2},
       {"no memory for the records, under /-F",
        {"/-F", "/L"},
        "",
        "QUELP.Error:Not enough memory.\n",
        2}},
      std::string("status-rc 8\n") + fixture);
}

// A failed termination is no success: exit code 3, /R the last pid all the same.
TEST(Driver, KillFailureIsExitCodeThree) {
  const std::string locked = "process 12 1 kill-rc=5 C:\\OS2\\CMD.EXE\n";
  const std::string failure = "QUELP.Error:Process termination failed(5): " + line12;
  expectRuns(
      {
          {"reported", {"12"}, "", failure, 3, killLog(12, 5)},
          {"reported under /Q", {"/Q", "12"}, "", failure, 3, killLog(12, 5)},
          {"no pid for /R", {"/R", "12"}, "", failure, 0, killLog(12, 5)},
      },
      locked);
}

// Memory that runs out after a kill (the next target's path cannot be
// qualified) ends the run at once: with /R the last pid stays its code.
TEST(Driver, MemoryRunningOutAfterAKill) {
  const std::string noMemory = "QUELP.Error:Not enough memory.\n";
  // In the first row 31 is never reached, so neither the output nor the kill log mentions it.
  // Without /R the same end gives code 2, and the listing row leaves the kill log empty.
  expectRuns(
      {
          {"kill, then /R",
           {"/R", "12", "\\APPS\\X", "31"},
           killed(line12),
           noMemory,
           12,
           killLog(12)},
          {"kill, without /R", {"12", "\\APPS\\X"}, killed(line12), noMemory, 2, killLog(12)},
          {"list, then /R", {"/L", "/R", "12", "\\APPS\\X"}, line12, noMemory, 12},
      },
      std::string("pathinfo-no-memory\n") + fixture);
}

TEST(Driver, ProgramNameFromArgv0) {
  struct NameCase {
    std::string argv0;
    std::string name;
  };
  const NameCase rows[] = {
      {"D:\\OS2\\quelp.exe", "QUELP"},
      {"quelp", "QUELP"},
      {"d:\\os2\\Quelp.Exe", "QUELP"},
      {"D:\\TOOLS\\MY.KILL.EXE", "MY.KILL"},
      {"C:/BIN/quelp.exe", "C:/BIN/QUELP"}, // only the backslash separates
      {"D:quelp.exe", "D:QUELP"},
      {"D:\\OS2\\", ""},
      {"D:\\OS2\\.qk", ""}, // a leading dot starts an extension here, unlike on the host
      {"D:\\OS2\\qu\xE9lp.exe", "QU\xE9LP"}, // bytes above 127 unchanged
      {"D:\\" + std::string(260, 'a'), std::string(259, 'A')}, // one more than the buffer holds
      {"D:\\" + std::string(300, 'a'), std::string(259, 'A')},
  };
  for (const NameCase& row : rows) {
    SCOPED_TRACE(row.argv0);
    SimRun run{fixture, {}};
    run.argv0 = row.argv0;
    SimRunResult result = runSim(run);
    EXPECT_EQ(result.err, row.name + ".Error:Target process is not specified.\n(" + row.name +
                              " /? for help)\n");
    EXPECT_EQ(result.exitCode, 1);
    run.args = {"/?"};
    result = runSim(run);
    EXPECT_EQ(result.out, simUsageText(row.name));
    EXPECT_EQ(result.err, "");
  }
}

// Every line of the usage text, tabs at eight columns, fits an 80-column
// terminal without wrapping.
TEST(Driver, UsageTextFitsEightyColumns) {
  SimRun run{fixture, {"/?"}};
  const std::string out = runSim(run).out;
  ASSERT_EQ(out, usage);
  std::size_t column = 0;
  std::size_t widest = 0;
  for (const char byte : out) {
    if (byte == '\n')
      column = 0;
    else
      column = byte == '\t' ? (column / 8 + 1) * 8 : column + 1;
    widest = std::max(widest, column);
  }
  EXPECT_LE(widest, 80u);
}

TEST(Driver, LongArgumentsAreReportedWhole) {
  const std::string token = "/Z" + std::string(100000, 'a');
  const std::string pattern(100000, 'p');
  // In the pattern row /Q keeps the miss silent, so the exit code 0 under /R is what shows that no
  // process was selected.
  expectRuns({
      {"long option", {token}, "", unrecognized(token), 1},
      // A pattern longer than the 260-byte pattern buffer matches nothing.
      {"long pattern", {"/L", "/Q", "/R", pattern}, "", "", 0},
  });
}

} // namespace
