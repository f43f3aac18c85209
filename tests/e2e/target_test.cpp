// Target processing through the whole program: which processes a target
// selects, the confirmation dialogue byte for byte, the kills the simulated
// system saw, and the exit code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/e2e_rows.h"
#include "tests/support/prompt.h"

namespace {

// The snapshot order differs from pid order on purpose: targets go through
// the table as the system reported it.
constexpr const char* baseFixture = R"(# a small OS/2 system
process 1 0 C:\OS2\INIT.EXE
process 12 1 C:\OS2\CMD.EXE
process 30 1 C:\OS2\PMSHELL.EXE
process 21 30 D:\APPS\CMD.EXE
process 20 30 D:\APPS\EDIT.EXE
process 300 30 kill-rc=5 D:\APPS\LOCKED.EXE
process 70000 30 D:\APPS\BIGPID.COM
)";

const std::string line1 = "    1:C:\\OS2\\INIT.EXE\n";
const std::string line12 = "   12:C:\\OS2\\CMD.EXE\n";
const std::string line30 = "   30:C:\\OS2\\PMSHELL.EXE\n";
const std::string line21 = "   21:D:\\APPS\\CMD.EXE\n";
const std::string line20 = "   20:D:\\APPS\\EDIT.EXE\n";
const std::string line300 = "  300:D:\\APPS\\LOCKED.EXE\n";
const std::string line70000 = "70000:D:\\APPS\\BIGPID.COM\n";
const std::string allLines = line1 + line12 + line30 + line21 + line20 + line300 + line70000;

const std::string& prompt = quelpPrompt;
const std::string bell = "\x07";
const std::string quitInfo = "QUELP.Information:Terminate by user.\n";

std::string target(const std::string& line) {
  return "Target: " + line + prompt;
}
std::string withCwd(const std::string& cwd) {
  return "cwd " + cwd + "\n" + baseFixture;
}

struct TargetCase {
  const char* name;
  std::vector<std::string> args{};
  std::string input{};
  std::string out{};
  std::string err{};
  int exitCode = 0;
  std::string killLog{};
  std::string fixture = baseFixture;
  bool closeInput = false;
  bool inputFromFile = false;
};

void PrintTo(const TargetCase& c, std::ostream* os) {
  *os << c.name;
}

class TargetRun : public testing::TestWithParam<TargetCase> {};

TEST_P(TargetRun, OutputExitCodeAndKills) {
  expectRow(GetParam());
}

std::string caseName(const testing::TestParamInfo<TargetCase>& info) {
  return info.param.name;
}

// Which processes a target selects, without any dialogue.
const TargetCase selectionCases[] = {
    {.name = "KillByPid", .args = {"12"}, .out = killed(line12), .killLog = killLog(12)},
    // cmd has no extension: CMD.EXE matches through the .EXE retry, case
    // ignored, in every directory, without asking.
    {.name = "KillByNameViaExeRetry",
     .args = {"cmd"},
     .out = killed(line12) + killed(line21),
     .killLog = killLog(12) + killLog(21)},
    {.name = "KillByNameViaComRetry",
     .args = {"bigpid"},
     .out = killed(line70000),
     .killLog = killLog(70000)},
    {.name = "NameWithExtensionMatchesOnlyIt",
     .args = {"CMD.COM"},
     .err = notFound("MODULE:CMD.COM")},
    // \OS2\CMD takes the drive of the current directory: only C:\OS2\CMD.EXE.
    {.name = "DirectoryPatternTakesCwdDrive",
     .args = {"\\OS2\\CMD"},
     .out = killed(line12),
     .killLog = killLog(12)},
    {.name = "RelativeDirectoryPatternExpandedAgainstCwd",
     .args = {"..\\APPS\\cmd"},
     .out = killed(line21),
     .killLog = killLog(21),
     .fixture = withCwd("D:\\OS2")},
    // A drive without a backslash: the current directory on its own drive,
    // the root on any other.
    {.name = "DriveRelativePatternOnTheCurrentDrive",
     .args = {"d:..\\APPS\\cmd"},
     .out = killed(line21),
     .killLog = killLog(21),
     .fixture = withCwd("D:\\OS2")},
    {.name = "DriveRelativePatternOnAnotherDrive",
     .args = {"D:APPS\\EDIT"},
     .out = killed(line20),
     .killLog = killLog(20),
     .fixture = withCwd("C:\\OS2")},
    {.name = "FullPathPattern",
     .args = {"d:\\apps\\edit.exe"},
     .out = killed(line20),
     .killLog = killLog(20)},
    // A wildcard in the directory part is an ordinary character.
    {.name = "WildcardInDirectoryPartIsLiteral",
     .args = {"C:\\OS?\\CMD.EXE"},
     .err = notFound("MODULE:C:\\OS?\\CMD.EXE")},
    {.name = "NotFoundWarningShowsExpandedPattern",
     .args = {"SUB\\X*", "\\NOPE", "NOPE"},
     .err = notFound("MODULE:C:\\OS2\\SUB\\X*") + notFound("MODULE:C:\\NOPE") +
            notFound("MODULE:NOPE"),
     .fixture = withCwd("C:\\OS2")},
    {.name = "PidNotInTableIsNeverKilled", .args = {"999"}, .err = notFound("PID:  999")},
    // Wraps to -2: on Linux a negative pid would name a process group.
    {.name = "NegativePidSelectsNothing", .args = {"4294967294"}, .err = notFound("PID:   -2")},
    {.name = "PidZeroKillsNothingSilently", .args = {"0", ""}, .out = ""},
    {.name = "HexPid",
     .args = {"/X", "11170"},
     .out = "Killed: 11170:D:\\APPS\\BIGPID.COM\n",
     .killLog = killLog(70000)},
    // A process is selected once per run; later targets see it as gone.
    {.name = "SamePidTwice",
     .args = {"12", "12"},
     .out = killed(line12),
     .err = notFound("PID:   12"),
     .killLog = killLog(12)},
    {.name = "SamePidTwiceHex",
     .args = {"/X", "c", "C"},
     .out = "Killed: 000C:C:\\OS2\\CMD.EXE\n",
     .err = notFound("PID:000C"),
     .killLog = killLog(12)},
    {.name = "PatternThenItsPid",
     .args = {"CMD", "21"},
     .out = killed(line12) + killed(line21),
     .err = notFound("PID:   21"),
     .killLog = killLog(12) + killLog(21)},
    {.name = "QuietSilencesKilledLinesAndWarnings",
     .args = {"/Q", "CMD", "999", "NOPE"},
     .killLog = killLog(12) + killLog(21)},
};
INSTANTIATE_TEST_SUITE_P(Selection, TargetRun, testing::ValuesIn(selectionCases), caseName);

// Listing: nothing is killed and nothing is asked.
const TargetCase listCases[] = {
    {.name = "PidZeroListsAll", .args = {"/L", "0"}, .out = allLines, .closeInput = true},
    {.name = "ListedProcessIsNotListedAgain",
     .args = {"0", "/L", "12"},
     .out = allLines,
     .err = notFound("PID:   12")},
    {.name = "WildcardsListWithoutAsking",
     .args = {"/L", "C*", "*.COM", "EDIT"},
     .out = line12 + line21 + line70000 + line20,
     .closeInput = true},
    {.name = "QuietListReturnsLastPid", .args = {"/L", "/Q", "/R", "CMD", "NOPE"}, .exitCode = 21},
    {.name = "ListHex",
     .args = {"/L", "/X", "*.COM", "12C"},
     .out = "11170:D:\\APPS\\BIGPID.COM\n012C:D:\\APPS\\LOCKED.EXE\n"},
};
INSTANTIATE_TEST_SUITE_P(List, TargetRun, testing::ValuesIn(listCases), caseName);

// The confirmation dialogue.
const TargetCase dialogueCases[] = {
    {.name = "WildcardAsksForEachEntry",
     .args = {"C*"},
     .input = "y\nn\n",
     .out = target(line12) + killed(line12) + target(line21),
     .killLog = killLog(12)},
    {.name = "WildcardInDirectoryPatternAsks",
     .args = {"C:\\OS2\\*"},
     .input = "n\nyes, please\nNO\n",
     .out = target(line1) + target(line12) + killed(line12) + target(line30),
     .killLog = killLog(12)},
    // An unknown letter, an empty line and a leading blank each ring and ask
    // again without repeating the target line.
    {.name = "UnknownEmptyAndBlankAnswersAskAgain",
     .args = {"E*"},
     .input = "x\n\n y\nYes\n",
     .out = target(line20) + bell + prompt + bell + prompt + bell + prompt + killed(line20),
     .killLog = killLog(20)},
    {.name = "NoCountsAsSelected", .args = {"E*"}, .input = "N\n", .out = target(line20)},
    {.name = "PAsksForPidTarget",
     .args = {"/P", "12"},
     .input = "y\n",
     .out = target(line12) + killed(line12),
     .killLog = killLog(12)},
    {.name = "PAsksForPlainName",
     .args = {"CMD", "/P"},
     .input = "n\ny\n",
     .out = target(line12) + target(line21) + killed(line21),
     .killLog = killLog(21)},
    {.name = "YNeverAsks",
     .args = {"/Y", "C*"},
     .out = killed(line12) + killed(line21),
     .killLog = killLog(12) + killLog(21),
     .closeInput = true},
    {.name = "LaterOfPAndYWins",
     .args = {"/P", "C*", "/Y"},
     .out = killed(line12) + killed(line21),
     .killLog = killLog(12) + killLog(21),
     .closeInput = true},
    // A stays for later targets, pid targets under /P included.
    {.name = "AllCarriesOverToLaterTargets",
     .args = {"/P", "C*", "E*", "70000"},
     .input = "a\n",
     .out = target(line12) + killed(line12) + killed(line21) + killed(line20) + killed(line70000),
     .killLog = killLog(12) + killLog(21) + killLog(20) + killLog(70000)},
    {.name = "AllAfterARing",
     .args = {"C*"},
     .input = "?\nall\n",
     .out = target(line12) + bell + prompt + killed(line12) + killed(line21),
     .killLog = killLog(12) + killLog(21)},
    {.name = "QuitStopsTheTargetLoop",
     .args = {"C*", "20"},
     .input = "q\n",
     .out = target(line12),
     .err = quitInfo,
     .exitCode = 1},
    {.name = "QuitWithReturnPidGivesLastKilled",
     .args = {"/R", "C*", "20"},
     .input = "y\nQ\n",
     .out = target(line12) + killed(line12) + target(line21),
     .err = quitInfo,
     .exitCode = 12,
     .killLog = killLog(12)},
    {.name = "QuitInLaterTargetKeepsEarlierPid",
     .args = {"/R", "20", "C*"},
     .input = "q\n",
     .out = killed(line20) + target(line12),
     .err = quitInfo,
     .exitCode = 20,
     .killLog = killLog(20)},
    {.name = "QuitBeforeAnyKillWithReturnPid",
     .args = {"/R", "C*"},
     .input = "q\n",
     .out = target(line12),
     .err = quitInfo,
     .exitCode = 0},
    // /Q silences the information but neither the dialogue nor the code.
    {.name = "QuitQuietly",
     .args = {"/Q", "C*"},
     .input = "y\nq\n",
     .out = target(line12) + target(line21),
     .exitCode = 1,
     .killLog = killLog(12)},
    {.name = "EndOfInputIsQuit",
     .args = {"C*", "E*"},
     .input = "y\n",
     .out = target(line12) + killed(line12) + target(line21),
     .err = quitInfo,
     .exitCode = 1,
     .killLog = killLog(12)},
    {.name = "EndOfInputInsideAnswerLine",
     .args = {"C*"},
     .input = "yes",
     .out = target(line12) + killed(line12) + target(line21),
     .err = quitInfo,
     .exitCode = 1,
     .killLog = killLog(12)},
    {.name = "ClosedInputIsQuit",
     .args = {"C*"},
     .out = target(line12),
     .err = quitInfo,
     .exitCode = 1,
     .closeInput = true},
    {.name = "EmptyInputIsQuit",
     .args = {"E*"},
     .input = "",
     .out = target(line20),
     .err = quitInfo,
     .exitCode = 1},
    // A CR LF pair is one line end: no empty answer is left behind.
    {.name = "CrLfAnswers",
     .args = {"C*"},
     .input = "y\r\nn\r\n",
     .out = target(line12) + killed(line12) + target(line21),
     .killLog = killLog(12)},
    {.name = "CrLfEmptyLinesRingOncePerLine",
     .args = {"E*"},
     .input = "\r\nx\r\n\r\ny\r\n",
     .out = target(line20) + bell + prompt + bell + prompt + bell + prompt + killed(line20),
     .killLog = killLog(20)},
    {.name = "LoneCrEndsTheLine",
     .args = {"C*"},
     .input = "n\ry\r",
     .out = target(line12) + target(line21) + killed(line21),
     .killLog = killLog(21)},
    // LF CR is two line ends: the CR is an empty answer.
    {.name = "LfCrIsTwoLineEnds",
     .args = {"E*"},
     .input = "x\n\ry\n",
     .out = target(line20) + bell + prompt + bell + prompt + killed(line20),
     .killLog = killLog(20)},
    {.name = "AnswersFromFile",
     .args = {"C*"},
     .input = "y\nn\n",
     .out = target(line12) + killed(line12) + target(line21),
     .killLog = killLog(12),
     .inputFromFile = true},
    {.name = "CrLfAnswersFromFile",
     .args = {"C*", "E*"},
     .input = "n\r\n\r\ny\r\n",
     .out = target(line12) + target(line21) + bell + prompt + killed(line21) + target(line20),
     .err = quitInfo,
     .exitCode = 1,
     .killLog = killLog(21),
     .inputFromFile = true},
};
INSTANTIATE_TEST_SUITE_P(Dialogue, TargetRun, testing::ValuesIn(dialogueCases), caseName);

// Refused terminations and the exit code under /R.
const TargetCase failureAndExitCases[] = {
    {.name = "KillFailureReported",
     .args = {"300"},
     .err = "QUELP.Error:Process termination failed(5):   300:D:\\APPS\\LOCKED.EXE\n",
     .exitCode = 3,
     .killLog = killLog(300, 5)},
    // The failure report is an error: /Q keeps it, and /R does not take
    // the pid of a process that was not killed.
    {.name = "KillFailureQuietAndReturnPid",
     .args = {"/Q", "/R", "300"},
     .err = "QUELP.Error:Process termination failed(5):   300:D:\\APPS\\LOCKED.EXE\n",
     .killLog = killLog(300, 5)},
    {.name = "KillFailureDoesNotStopTheTarget",
     .args = {"/Y", "/R", "D:\\APPS\\*"},
     .out = killed(line21) + killed(line20) + killed(line70000),
     .err = "QUELP.Error:Process termination failed(5):   300:D:\\APPS\\LOCKED.EXE\n",
     .exitCode = 70000 % 256,
     .killLog = killLog(21) + killLog(20) + killLog(300, 5) + killLog(70000)},
    {.name = "ReturnPid",
     .args = {"/R", "12"},
     .out = killed(line12),
     .exitCode = 12,
     .killLog = killLog(12)},
    // The exit status keeps 8 bits: 70000 comes back as 112.
    {.name = "ReturnPidModulo256",
     .args = {"70000", "/R"},
     .out = killed(line70000),
     .exitCode = 112,
     .killLog = killLog(70000)},
    {.name = "ReturnPidOfLastTargetThatKilled",
     .args = {"/R", "CMD", "20", "999"},
     .out = killed(line12) + killed(line21) + killed(line20),
     .err = notFound("PID:  999"),
     .exitCode = 20,
     .killLog = killLog(12) + killLog(21) + killLog(20)},
    {.name = "ReturnPidNothingKilled",
     .args = {"/R", "999"},
     .err = notFound("PID:  999"),
     .exitCode = 0},
};
INSTANTIATE_TEST_SUITE_P(FailureAndExit, TargetRun, testing::ValuesIn(failureAndExitCases),
                         caseName);

// The .EXE and .COM retries add the whole extension and end there: a name
// without one never reaches a longer extension or a longer name.
constexpr const char* extensionProcesses = R"(process 60 1 C:\BIN\SLEEP.EXECUTOR
process 61 1 C:\BIN\SLEEP.COMMAND
process 62 1 C:\BIN\SLEEPER.EXE
process 63 1 C:\BIN\SLEEP.EX
process 64 1 C:\BIN\SLEEP.EXE
process 65 1 D:\BIN\SLEEP.COM
process 66 1 D:\BIN\SLEEP
)";

const TargetCase extensionCases[] = {
    {.name = "PlainNameMatchesOnlyItselfAndItsExeAndCom",
     .args = {"/L", "SLEEP"},
     .out = "   64:C:\\BIN\\SLEEP.EXE\n   65:D:\\BIN\\SLEEP.COM\n   66:D:\\BIN\\SLEEP\n",
     .fixture = extensionProcesses},
    {.name = "KillByPlainNameLeavesLongerExtensions",
     .args = {"/Y", "sleep"},
     .out = "Killed:    64:C:\\BIN\\SLEEP.EXE\nKilled:    65:D:\\BIN\\SLEEP.COM\n"
            "Killed:    66:D:\\BIN\\SLEEP\n",
     .killLog = killLog(64) + killLog(65) + killLog(66),
     .fixture = extensionProcesses},
    {.name = "DirectoryPatternRetriesAnchoredToo",
     .args = {"/L", "C:\\BIN\\SLEEP"},
     .out = "   64:C:\\BIN\\SLEEP.EXE\n",
     .fixture = extensionProcesses},
};
INSTANTIATE_TEST_SUITE_P(Extension, TargetRun, testing::ValuesIn(extensionCases), caseName);

// Patterns at the 260-byte pattern buffer.
const std::string longName(256, 'A');
const std::string longFixture =
    "process 50 1 C:\\" + longName + "\nprocess 51 1 C:\\OS2\\CMD.EXE\n";
const std::string tooLongPattern = "C:\\" + longName + "A";
// Cut to 259 bytes this would be all stars and, with /Y, kill everything.
const std::string tooLongStars = std::string(259, '*') + "Q";
// 255 bytes as typed, 262 once expanded against C:\OS2: the expansion fails.
const std::string longRelative = "SUB\\" + std::string(251, 'B');

const TargetCase longPatternCases[] = {
    {.name = "PatternOf259Bytes",
     .args = {"C:\\" + longName},
     .out = "Killed:    50:C:\\" + longName + "\n",
     .killLog = killLog(50),
     .fixture = longFixture},
    {.name = "PatternOf260BytesSelectsNothing",
     .args = {"/L", tooLongPattern},
     .err = notFound("MODULE:" + tooLongPattern),
     .fixture = longFixture},
    {.name = "StarsOf260BytesKillNothing",
     .args = {"/Y", tooLongStars, "51"},
     .out = "Killed:    51:C:\\OS2\\CMD.EXE\n",
     .err = notFound("MODULE:" + tooLongStars),
     .killLog = killLog(51),
     .fixture = longFixture},
    {.name = "FailedExpansionKeepsPatternAsTyped",
     .args = {longRelative},
     .err = notFound("MODULE:" + longRelative),
     .fixture = "cwd C:\\OS2\n" + longFixture},
};
INSTANTIATE_TEST_SUITE_P(LongPattern, TargetRun, testing::ValuesIn(longPatternCases), caseName);

// Double-byte names: 0x95 0x5C is one character whose second byte is a
// backslash, so it neither splits a path nor escapes in an expression.
constexpr const char* dbcsProcesses = R"(process 40 1 C:\APPS\%95%5C.EXE
process 41 1 C:\%95%5C\CMD.EXE
process 42 1 C:\APPS\TOOL.EXE
)";
const std::string dbcsFixture = std::string("codepage 932\ndbcs 81-9F E0-FC\n") + dbcsProcesses;
const std::string line40 = "   40:C:\\APPS\\\x95\x5C.EXE\n";
const std::string line41 = "   41:C:\\\x95\x5C\\CMD.EXE\n";

const TargetCase dbcsCases[] = {
    {.name = "NameEndingInSecondByte5C",
     .args = {"\x95\x5C"},
     .out = killed(line40),
     .killLog = killLog(40),
     .fixture = dbcsFixture},
    {.name = "WildcardAfterSecondByte5C",
     .args = {"\x95\x5C*"},
     .input = "y\n",
     .out = target(line40) + killed(line40),
     .killLog = killLog(40),
     .fixture = dbcsFixture},
    {.name = "DirectoryWithSecondByte5C",
     .args = {"/L", "C:\\\x95\x5C\\cmd"},
     .out = line41,
     .fixture = dbcsFixture},
    {.name = "DriveRelativeDirectoryWithSecondByte5C",
     .args = {"\\\x95\x5C\\*"},
     .input = "y\n",
     .out = target(line41) + killed(line41),
     .killLog = killLog(41),
     .fixture = dbcsFixture},
    // A pattern of ASCII alone is still matched by each name's lead bytes:
    // 95 5C is one character, which '?' stands for.
    {.name = "AsciiPatternReadsEachNameByTheLeadBytes",
     .args = {"?"},
     .input = "y\n",
     .out = target(line40) + killed(line40),
     .killLog = killLog(40),
     .fixture = dbcsFixture},
    // Where a lead byte lies below 80, a pattern of such bytes is read by the
    // table too: 'A?' is one character, which 'AB' is not.
    {.name = "LeadByteBelow80ReadsAnAsciiPatternByTheTable",
     .args = {"A?"},
     .err = notFound("MODULE:A?"),
     .fixture = "codepage 932\ndbcs 41-41\nprocess 50 1 C:\\APPS\\AB.EXE\n"},
    // Without the lead-byte table the same bytes are a directory part.
    {.name = "SingleByteCodePageSeesBackslash",
     .args = {"\x95\x5C"},
     .err = notFound("MODULE:C:\\\x95\\"),
     .fixture = std::string("codepage 850\n") + dbcsProcesses},
};
INSTANTIATE_TEST_SUITE_P(DoubleByte, TargetRun, testing::ValuesIn(dbcsCases), caseName);

} // namespace
