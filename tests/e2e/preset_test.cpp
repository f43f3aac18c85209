// Options preset in QUELPCMD through quelp-sim: finding the entry, cutting
// the value into tokens (blanks, quotes, backslashes, double-byte
// characters), and how preset options meet the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/e2e_rows.h"
#include "tests/support/sim_run.h"

namespace {

// Pids 31 and 49 are tied by their digits: "31" read as hexadecimal is 49. The same argument
// selects EDIT.EXE while pids are decimal and VIEW.EXE once /X applies, so the output shows
// whether /X took effect.
constexpr const char* fixture = R"(process 1 0 D:\OS2\INIT.EXE
process 12 1 C:\OS2\CMD.EXE
process 31 12 D:\APPS\EDIT.EXE
process 49 12 D:\APPS\VIEW.EXE
)";
// The same processes with lead-byte ranges. The double-byte rows use the edges 81, 9F, E0 and FC,
// and 80, A0 and FD just outside them.
const std::string dbcsFixture = std::string("dbcs 81-9F E0-FC\n") + fixture;

const std::string line12 = "   12:C:\\OS2\\CMD.EXE\n";
const std::string line31 = "   31:D:\\APPS\\EDIT.EXE\n";
// Under /X a pid is zero-filled to four digits: 31 becomes 001F and 49 becomes 0031.
const std::string hexLine31 = "001F:D:\\APPS\\EDIT.EXE\n";
const std::string hexLine49 = "0031:D:\\APPS\\VIEW.EXE\n";
const std::string killed12 = "Killed: " + line12;
const std::string killLog12 = "DosKillProcess 1 12 0\n";
const std::string usage = simUsageText("QUELP");

// Rows are filled by position, so the field order matters. killLog is last and defaults to empty:
// a row that kills has to give its log line.
struct PresetCase {
  const char* name;
  std::vector<std::string> env;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int exitCode;
  std::string killLog = "";
};

// The fixture and argv[0] are shared by the whole list through base; a row varies only the
// environment and the arguments.
void expectRuns(const std::vector<PresetCase>& cases, const std::string& fixtureText = fixture,
                const std::string& argv0 = simArgv0) {
  SimRun base{fixtureText};
  base.argv0 = argv0;
  expectRows(cases, base);
}

// With target 12 the output tells whether the preset was read: /L lists the process, and without
// it the process is killed. Where two entries compete, the losing one would show too, as its /Z
// would be reported as unrecognized.
TEST(Preset, FindingTheEntry) {
  expectRuns({
      {"found", {"QUELPCMD=/L"}, {"12"}, line12, "", 0},
      {"name ignores case", {"quelpcmd=/L"}, {"12"}, line12, "", 0},
      {"mixed case", {"PATH=/bin", "QuelpCmd=/L"}, {"12"}, line12, "", 0},
      {"first entry wins", {"QUELPCMD=/L", "quelpcmd=/Z"}, {"12"}, line12, "", 0},
      {"first entry wins even when empty",
       {"quelpcmd=", "QUELPCMD=/L"},
       {"12"},
       killed12,
       "",
       0,
       killLog12},
      {"a longer name is another variable", {"QUELPCMDX=/L"}, {"12"}, killed12, "", 0, killLog12},
      {"a shorter name is another variable", {"QUELPCM=/L"}, {"12"}, killed12, "", 0, killLog12},
      {"a prefix is another variable", {"XQUELPCMD=/L"}, {"12"}, killed12, "", 0, killLog12},
      {"an entry without '=' is skipped", {"QUELPCMD", "QUELPCMD=/L"}, {"12"}, line12, "", 0},
      {"an entry without '=' alone", {"QUELPCMD"}, {"12"}, killed12, "", 0, killLog12},
      {"short and empty entries", {"", "Q", "QUELPCMD=/L"}, {"12"}, line12, "", 0},
  });
}

// The target 1f is a pid only in hexadecimal (0x1F is 31), so hexLine31 proves that both /L and /X
// were applied. Inside quotes a backslash before a quote yields a plain quote. Outside them the
// backslash stays and the quote still opens a quoted part, so /Z\"a b" becomes /Z\a b. Of two
// backslashes before a quote inside quotes, the first stays a byte and the second takes the quote.
TEST(Preset, CuttingTokens) {
  expectRuns({
      {"two options", {"QUELPCMD=/L /X"}, {"1f"}, hexLine31, "", 0},
      {"runs of blanks and tabs", {"QUELPCMD= \t /X\t\t/L  \t"}, {"1f"}, hexLine31, "", 0},
      {"blanks only", {"QUELPCMD=  \t "}, {"12"}, killed12, "", 0, killLog12},
      {"a bad token is reported", {"QUELPCMD=/L /Z /X"}, {"1f"}, "", unrecognized("/Z"), 1},
      // /R after /Z would make the exit code 0.
      {"nothing after a bad token applies", {"QUELPCMD=/Z /R"}, {}, "", unrecognized("/Z"), 1},
      {"options before a bad token apply", {"QUELPCMD=/R /Z"}, {}, "", unrecognized("/Z"), 0},
      {"a token without '/' is ignored", {"QUELPCMD=x /L"}, {"12"}, line12, "", 0},
      {"an ignored token is no target", {"QUELPCMD=x 12"}, {}, "", notSpecified, 1},
      {"quotes are removed", {"QUELPCMD=\"/L\""}, {"12"}, line12, "", 0},
      {"quotes inside a token", {"QUELPCMD=/\"L\" /X"}, {"1f"}, hexLine31, "", 0},
      // /X after the empty token would read 31 as 0x31.
      {"an empty token stops", {"QUELPCMD=/L \"\" /X"}, {"31"}, line31, "", 0},
      {"a first empty token stops", {"QUELPCMD=\"\" /L"}, {"12"}, killed12, "", 0, killLog12},
      {"a quoted blank joins", {"QUELPCMD=\"/Z x\""}, {}, "", unrecognized("/Z x"), 1},
      {"an unclosed quote runs to the end", {"QUELPCMD=\"/L /X"}, {"31"}, line31, "", 0},
      {"backslash quote inside quotes", {"QUELPCMD=\"/Z\\\"a\""}, {}, "", unrecognized("/Z\"a"), 1},
      {"backslash quote outside quotes",
       {"QUELPCMD=/Z\\\"a b\""},
       {},
       "",
       unrecognized("/Z\\a b"),
       1},
      {"two backslashes and a quote inside quotes",
       {"QUELPCMD=\"/Z\\\\\"x\""},
       {},
       "",
       unrecognized("/Z\\\"x"),
       1},
      {"a backslash elsewhere is a byte", {"QUELPCMD=/Z\\x"}, {}, "", unrecognized("/Z\\x"), 1},
  });
}

// Preset options act first and the command line then changes them, so /-L undoes a preset /L. A
// bad preset token ends the preset but not the scan of the command line: a later /R there still
// turns the exit code from 1 into 0, and /? still brings the usage text. Within the preset the
// order decides: "/? /Z" gives help, "/Z /?" the error.
TEST(Preset, MeetingTheCommandLine) {
  expectRuns({
      {"preset /Q with /L",
       {"QUELPCMD=/Q"},
       {"/L"},
       "",
       "QUELP.Error:Excessive option is specified. /L and /Q without target process\n",
       1},
      {"preset /L with /-L kills", {"QUELPCMD=/L"}, {"/-L", "12"}, killed12, "", 0, killLog12},
      {"command line overrides", {"QUELPCMD=/X"}, {"/-X", "/L", "31"}, line31, "", 0},
      {"preset /X reads command-line pids", {"QUELPCMD=/X"}, {"/L", "31"}, hexLine49, "", 0},
      {"the preset's bad option is named", {"QUELPCMD=/Z"}, {"/S"}, "", unrecognized("/Z"), 1},
      {"a bad preset option yields to /?", {"QUELPCMD=/Z"}, {"/?"}, usage, "", 1},
      {"preset help", {"QUELPCMD=/?"}, {}, usage, "", 1},
      {"preset help before a bad preset option", {"QUELPCMD=/? /Z"}, {}, usage, "", 1},
      {"a bad preset option before preset help", {"QUELPCMD=/Z /?"}, {}, "", unrecognized("/Z"), 1},
      {"preset help cleared", {"QUELPCMD=/?"}, {"/-?"}, "", notSpecified, 1},
      {"preset /R and a bad command-line option",
       {"QUELPCMD=/R"},
       {"/Z"},
       "",
       unrecognized("/Z"),
       0},
      {"the command line is scanned after a bad preset",
       {"QUELPCMD=/Z"},
       {"/R"},
       "",
       unrecognized("/Z"),
       0},
  });
}

TEST(Preset, LongValues) {
  std::string manyTokens;
  // Two bytes are added per turn up to 99998, and /L brings the value to exactly 100000. Being the
  // last token, /L applies only if the whole value was read.
  while (manyTokens.size() < 100000 - 2)
    manyTokens += "x ";
  manyTokens += "/L";
  ASSERT_EQ(manyTokens.size(), 100000u);
  // Also 100000 bytes: two for /Z and 99998 more. The error has to repeat the token uncut.
  const std::string longToken = "/Z" + std::string(99998, 'a');
  expectRuns({
      {"many tokens", {"QUELPCMD=" + manyTokens}, {"12"}, line12, "", 0},
      {"leading blanks", {"QUELPCMD=" + std::string(99998, ' ') + "/L"}, {"12"}, line12, "", 0},
      {"one long token", {"QUELPCMD=" + longToken}, {}, "", unrecognized(longToken), 1},
  });
}

// Only the last extension is dropped before CMD is added: MY.KILL.EXE gives MY.KILLCMD. QUELPCMD
// is then an unrelated variable, and its /Z would be reported if it were read.
TEST(Preset, NamedAfterTheProgram) {
  expectRuns(
      {
          {"MY.KILLCMD", {"QUELPCMD=/Z", "my.killcmd=/L"}, {"12"}, line12, "", 0},
          {"reported with the name",
           {"MY.KILLCMD=/Z"},
           {},
           "",
           "MY.KILL.Error:Unrecognized option. /Z\n",
           1},
      },
      fixture, "D:\\TOOLS\\MY.KILL.EXE");
  // An argv[0] ending in a backslash names the variable CMD.
  expectRuns({{"CMD", {"CMD=/L"}, {"12"}, line12, "", 0}}, fixture, "D:\\OS2\\");
}

// A lead byte and the byte after it form one character, so a quote, blank or tab in second place
// loses its meaning. In "/Z\x9F"" x the first quote after 9F belongs to the character, the second
// closes the quoted part, and the blank ends the token.
TEST(Preset, DoubleByteTokens) {
  expectRuns(
      {
          {"a lead byte takes a quote",
           {"QUELPCMD=/Z\x81\" x"},
           {},
           "",
           unrecognized("/Z\x81\""),
           1},
          {"a lead byte takes a blank", {"QUELPCMD=/Z\x81 x"}, {}, "", unrecognized("/Z\x81 x"), 1},
          {"a lead byte takes a tab", {"QUELPCMD=/Z\xFC\tx"}, {}, "", unrecognized("/Z\xFC\tx"), 1},
          {"a lead byte at the end", {"QUELPCMD=/Z\xE0"}, {}, "", unrecognized("/Z\xE0"), 1},
          {"a lead byte takes a quote inside quotes",
           {"QUELPCMD=\"/Z\x9F\"\" x"},
           {},
           "",
           unrecognized("/Z\x9F\""),
           1},
          {"bytes outside the ranges",
           {"QUELPCMD=/Z\x80\xA0\xFD x"},
           {},
           "",
           unrecognized("/Z\x80\xA0\xFD"),
           1},
          // The blank belongs to the character, so /X is part of the /L token.
          {"an option swallowing the next", {"QUELPCMD=/L\x81 /X"}, {"31"}, line31, "", 0},
      },
      dbcsFixture);
  // Without lead-byte ranges 81 is an ordinary byte and the blank after it separates tokens. /X is
  // then an option of its own, and 31 selects pid 49.
  expectRuns(
      {
          {"single-byte system", {"QUELPCMD=/Z\x81 x"}, {}, "", unrecognized("/Z\x81"), 1},
          {"single-byte system applies /X", {"QUELPCMD=/L\x81 /X"}, {"31"}, hexLine49, "", 0},
      },
      fixture);
  // The fixture still lists the ranges, but the failing query leaves them unused: the token is cut
  // as on a single-byte system.
  expectRuns(
      {{"ranges that cannot be queried", {"QUELPCMD=/Z\x81 x"}, {}, "", unrecognized("/Z\x81"), 1}},
      "dbcs-fails\n" + dbcsFixture);
}

} // namespace
