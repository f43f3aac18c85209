/*
 * Checks how the command line is read, at three levels: single tokens through parseOption, whole
 * argument lists through scanArguments, and time values through parseDuration. Most tests walk a
 * table of rows, each row starting from freshly made option records, so no row depends on the one
 * before it. Where input is refused, the tests also check what was left behind: the option set,
 * the output number, or the address of the element that stopped the scan. The tests with port
 * options pass in pointers to their own records and read the results from those.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Applies the tokens in order to one set, so a later token works on what the earlier ones left.
// EXPECT_TRUE is used because the ASSERT macros need a void function; a refused token is therefore
// reported and the rest still run.
OptionSet applied(std::initializer_list<const char*> tokens) {
  OptionSet set;
  for (const char* token : tokens)
    EXPECT_TRUE(parseOption(set, token)) << token;
  return set;
}

struct ListLevelRow {
  const char* token;
  std::int32_t listLevel;
};

// Both bytes have to be plus signs, in order, to reach level 3. "/L+x" stops at 2 because x
// follows the first plus, and "/Lx+" stays at 1 because the plus comes one byte too late. A third
// plus, as in "/L+++", adds nothing.
TEST(ParseOption, ListLevelReadsOnlyTheTwoBytesAfterTheLetter) {
  const ListLevelRow rows[] = {
      {"/L", 1},   {"/Lfoo", 1}, {"/Lx+", 1},  {"/L+", 2},  {"/L+x", 2},
      {"/L++", 3}, {"/L++x", 3}, {"/L+++", 3}, {"/l++", 3}, {"/-L++", 0},
  };
  for (const auto& row : rows) {
    OptionSet set;
    set.listLevel = 2; // the negated row must reset it
    // A refused token could leave the 2 set above, which is just what the "/L+" rows expect, so
    // the test stops here before comparing the level.
    ASSERT_TRUE(parseOption(set, row.token)) << row.token;
    EXPECT_EQ(set.listLevel, row.listLevel) << row.token;
  }
}

// Negation is a dash between the slash and the letter. Bytes after the letter change nothing, so
// "/Fno" still turns the flag on.
TEST(ParseOption, FlagsPlainNegatedAndWithTrailingBytes) {
  EXPECT_EQ(applied({"/Qxyz"}).quiet, 1);
  EXPECT_EQ(applied({"/q"}).quiet, 1);
  EXPECT_EQ(applied({"/Q", "/-Q"}).quiet, 0);
  EXPECT_EQ(applied({"/Fno"}).ignoreQueryError, 1);
  EXPECT_EQ(applied({"/-F"}).ignoreQueryError, 0);
  EXPECT_EQ(applied({"/x"}).hexPids, 1);
  EXPECT_EQ(applied({"/R"}).returnPid, 1);
  EXPECT_EQ(applied({"/?"}).showHelp, 1);
  // /-? clears a help request applied earlier, e.g. one from the preset.
  EXPECT_EQ(applied({"/?", "/-?"}).showHelp, 0);
}

// P and Y write the same confirmMode. A negation does not bring back the earlier value: "/Y" then
// "/-P" ends at ConfirmWildcard, not at ConfirmNever. In "/Y-" the hyphen is a trailing byte, so
// the option still counts as a plain Y.
TEST(ParseOption, LaterOfPAndYWins) {
  EXPECT_EQ(applied({"/P", "/Y"}).confirmMode, ConfirmNever);
  EXPECT_EQ(applied({"/Y", "/P"}).confirmMode, ConfirmAlways);
  EXPECT_EQ(applied({"/Y", "/-P"}).confirmMode, ConfirmWildcard);
  EXPECT_EQ(applied({"/Y-"}).confirmMode, ConfirmNever);
  EXPECT_EQ(applied({"/P", "/-Y"}).confirmMode, ConfirmWildcard);
}

TEST(ParseOption, UnrecognizedTokensLeaveTheSetUnchanged) {
  for (const char* token :
       {"/", "/-", "/--Q", "/Z", "/A", "/S", "/\xC6", "/\xE6", "/-\x06", "/\x1F"}) {
    OptionSet set;
    // 7 is neither the 1 that /Q stores nor the 0 that /-Q stores, so a stray write of either
    // shows below.
    set.quiet = 7;
    EXPECT_FALSE(parseOption(set, token)) << token;
    EXPECT_EQ(set.quiet, 7) << token;
    EXPECT_EQ(set.listLevel, 0) << token;
  }
}

// Options ahead of the refused one stay applied, and what follows it is neither applied nor
// counted. With "A", "/Z", "B" the count is 1, for A alone; with "A", "/Q", "-l", "/-Q", "B" under
// the dash syntax, quiet stays 1 because the scan ends at "-l" before "/-Q".
TEST(ScanArguments, CountsTargetsAndStopsAtTheFirstUnrecognizedOption) {
  struct Row {
    std::vector<const char*> list;
    std::int32_t targetCount;
    int bad; // index of the unrecognized element, -1 for none
    std::int32_t quiet;
    OptionSyntax syntax = OptionSyntax::Slash;
  };
  constexpr OptionSyntax dash = OptionSyntax::SlashAndDash;
  const Row rows[] = {
      {{"quelp"}, 0, -1, 0},
      {{"quelp", "A", "/Z", "B"}, 1, 2, 0},
      {{"quelp", "-Q"}, 1, -1, 0}, // a hyphen is no option
      {{"quelp", ""}, 1, -1, 0},   // an empty argument is a target too
      {{"quelp", "/Q", "x", "y"}, 2, -1, 1},
      {{"quelp", "/Z", "/Q"}, 0, 1, 0},
      // The host's rule: a dash option stops the scan as /Z does.
      {{"quelp", "A", "/Q", "-l", "/-Q", "B"}, 1, 3, 1, dash},
      {{"quelp", "--help", "/Q"}, 0, 1, 0, dash},
      {{"quelp", "/Z", "-x"}, 0, 1, 0, dash},
      {{"quelp", "-", ""}, 2, -1, 0, dash}, // a lone '-' is a target
  };
  for (const auto& row : rows) {
    OptionSet set;
    // A default view has a null data pointer, which is what an accepted row expects to find after
    // the scan.
    std::string_view bad;
    // No target list is passed here; the number of targets must still arrive in set.targetCount.
    const Result scanned = scanArguments(set, static_cast<int>(row.list.size()), row.list.data(),
                                         bad, nullptr, row.syntax);
    EXPECT_EQ(set.targetCount, row.targetCount);
    EXPECT_EQ(set.quiet, row.quiet);
    EXPECT_EQ(scanned, row.bad < 0 ? Result::Ok : Result::Refused);
    // The element itself is left, not a copy.
    EXPECT_EQ(bad.data(), row.bad < 0 ? nullptr : row.list[row.bad]);
  }
}

// "/Q" as the program name would set quiet if it were parsed, or raise the count if it were taken
// as a target; both must remain 0.
TEST(ScanArguments, ElementZeroIsNeverLooked) {
  OptionSet set;
  const char* list[] = {"/Q"};
  std::string_view bad;
  EXPECT_EQ(scanArguments(set, 1, list, bad), Result::Ok);
  EXPECT_EQ(set.quiet, 0);
  EXPECT_EQ(set.targetCount, 0);
}

// The fraction is rounded up to whole nanoseconds before the unit multiplies it: "0.0000000001h"
// becomes 1 ns, then 3600 ns, though the exact value is 360. Overflow must be caught after the
// unit too: 5124095.5762 fits as seconds, but as hours it is about 18446744074.3 s, past the
// limit.
TEST(ParseDuration, DecimalSecondsWithAFractionAndAUnit) {
  constexpr std::uint64_t second = 1'000'000'000;
  struct Row {
    const char* text;
    bool ok;
    std::uint64_t nanoseconds = 0;
  };
  const Row rows[] = {
      {"2", true, 2 * second},
      {"0.5", true, second / 2},
      {"0", true, 0},
      {"007", true, 7 * second},
      {"1.5s", true, 1'500'000'000},
      {"2m", true, 120 * second},
      {"0.5h", true, 1800 * second},
      {"0.000000001", true, 1},
      {"0.0000000001", true, 1}, // finer than a nanosecond: rounded up, never shorter
      {"0.0000000010", true, 1}, // trailing zeros are no finer
      {"0.0000000001h", true, 3600},
      {"18446744073", true, 18'446'744'073 * second},
      {"18446744074", false},                                       // past 2^64 ns
      {"18446744073.709551614", true, 18'446'744'073'709'551'614u}, // the largest kept
      {"18446744073.709551615", false}, // 2^64-1 ns is what "not given" reads as
      {"18446744073709551616", false},  // 2^64 s: the digits wrap to 0 unless checked
      {".5", true, second / 2},
      {".5m", true, 30 * second},
      {".", false},
      {".s", false},
      {"5124095.5762h", false},
      {"", false},
      {"s", false},
      {"1.", false},
      {"-1", false},
      {"+1", false},
      {"1e3", false},
      {" 1", false},
      {"1 ", false},
      {"1ms", false},
      {"1d", false},
      {"1S", false}, // the units are lower case
      {"0x10", false},
      {"1.2.3", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // 99 is the result of no accepted row, so a refused text that still writes its output is
    // noticed.
    std::uint64_t nanoseconds = 99;
    EXPECT_EQ(parseDuration(row.text, nanoseconds) == Result::Ok, row.ok);
    EXPECT_EQ(nanoseconds, row.ok ? row.nanoseconds : 99);
  }
}

// A bare --wait leaves the next argument alone, so "sleep" is a target, while --kill-after without
// '=' takes the next argument as its value. The "--" between "--wait" and "5" is what lets 5 be a
// target.
TEST(ScanArguments, WaitOptionsAndTheEndOfOptionsOnTheHost) {
  constexpr OptionSyntax dash = OptionSyntax::SlashAndDash;
  struct Row {
    std::vector<const char*> list;
    std::vector<std::string> targets;
    int bad = -1;
    // Fields a row leaves out keep their defaults. So {true} after "--wait=1", "--wait" expects
    // the default limit back, not the one second given first.
    WaitOptions wait{};
    std::int32_t quiet = 0;
    OptionSyntax syntax = dash;
  };
  const Row rows[] = {
      {{"quelp", "--wait", "a"}, {"a"}, -1, {true}},
      {{"quelp", "--wait=1", "a"}, {"a"}, -1, {true, 1'000'000'000}},
      {{"quelp", "--kill-after=2m", "a"}, {"a"}, -1, {false, noTimeLimit, 120'000'000'000}},
      // The later one wins, as for every option.
      {{"quelp", "--wait=1", "--wait", "a"}, {"a"}, -1, {true}},
      {{"quelp", "--wait=x", "a"}, {}, 1},
      {{"quelp", "--kill-after", "a"}, {}, 1}, // "a" is its value, and no duration
      {{"quelp", "--kill-after"}, {}, 1},
      {{"quelp", "--kill-after", "5", "a"}, {"a"}, -1, {false, noTimeLimit, 5'000'000'000}},
      {{"quelp", "--kill-after=.5", "a"}, {"a"}, -1, {false, noTimeLimit, 500'000'000}},
      {{"quelp", "--wait:1", "a"}, {}, 1}, // only '=' gives --wait its value
      {{"quelp", "--wait=18446744073709551616", "a"}, {}, 1},
      {{"quelp", "--wait", "--", "5"}, {"5"}, -1, {true}},
      {{"quelp", "--wait", "sleep"}, {"sleep"}, -1, {true}},
      {{"quelp", "--waiting"}, {}, 1},
      // After "--" every element is a target; options before it apply.
      {{"quelp", "/Q", "--", "/Q", "-x", "--", "--wait"}, {"/Q", "-x", "--", "--wait"}, -1, {}, 1},
      {{"quelp", "--"}, {}},
      // The OS/2 rule: every argument not beginning with '/' is a target.
      {{"quelp", "--", "--wait", "/Q"}, {"--", "--wait"}, -1, {}, 1, OptionSyntax::Slash},
  };
  for (const Row& row : rows) {
    // Reads element 1, so a row needs at least one argument after the program name.
    SCOPED_TRACE(row.list[1]);
    OptionSet set;
    WaitOptions wait;
    PortOptions port{&wait};
    std::vector<std::string_view> targets;
    std::string_view bad;
    const Result scanned = scanArguments(set, static_cast<int>(row.list.size()), row.list.data(),
                                         bad, &targets, row.syntax, &port);
    EXPECT_EQ(scanned, row.bad < 0 ? Result::Ok : Result::Refused);
    EXPECT_EQ(bad.data(), row.bad < 0 ? nullptr : row.list[row.bad]);
    // Copied into strings because a vector of views does not compare with a vector of strings.
    EXPECT_EQ(std::vector<std::string>(targets.begin(), targets.end()), row.targets);
    EXPECT_EQ(set.targetCount, static_cast<std::int32_t>(row.targets.size()));
    EXPECT_EQ(set.quiet, row.quiet);
    EXPECT_EQ(wait.waitForEnd, row.wait.waitForEnd);
    EXPECT_EQ(wait.waitLimit, row.wait.waitLimit);
    EXPECT_EQ(wait.killAfter, row.wait.killAfter);
  }
}

} // namespace

namespace {

// A refused option is reported by its own position even when its value is at fault: "--signal",
// "FOO" gives index 1 with "FOO" as the bad value. Written as "--signal=FOO", the element already
// holds the value, and the bad value stays empty.
TEST(ScanArguments, SignalArgumentsAndTheAmbiguousWait) {
  constexpr OptionSyntax dash = OptionSyntax::SlashAndDash;
  struct Row {
    std::vector<const char*> list;
    int bad = -1;           // the index of the refused option, -1 for none
    std::string badValue{}; // the value it took from the next argument
    bool ambiguous = false;
    // Holds the name in its stored form, not as typed: "sigusr1" is expected as USR1 and "9" as
    // KILL.
    std::string signal{}; // the name given, empty for none
    bool requireHandler = false;
    bool showArguments = false;
    std::vector<std::string> targets{};
  };
  const Row rows[] = {
      {{"quelp", "--signal=HUP", "a"}, -1, "", false, "HUP", false, false, {"a"}},
      {{"quelp", "--signal", "sigusr1", "a"}, -1, "", false, "USR1", false, false, {"a"}},
      {{"quelp", "--signal", "9", "a"}, -1, "", false, "KILL", false, false, {"a"}},
      {{"quelp", "--signal=FOO", "a"}, 1},
      {{"quelp", "--signal", "FOO", "a"}, 1, "FOO"},
      {{"quelp", "--signal"}, 1},
      {{"quelp", "--signal="}, 1},
      {{"quelp", "--signals=HUP"}, 1},
      {{"quelp", "--require-handler", "--args", "a"}, -1, "", false, "", true, true, {"a"}},
      {{"quelp", "--args=1"}, 1},
      // A duration after a bare --wait would be taken for a process id.
      {{"quelp", "--wait", "5", "a"}, 1, "5", true},
      {{"quelp", "--wait", "1.5s"}, 1, "1.5s", true},
      {{"quelp", "--wait", ".5"}, 1, ".5", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.list[1]);
    OptionSet set;
    WaitOptions wait;
    SignalOptions signal;
    bool showArguments = false;
    PortOptions port{&wait, &signal, &showArguments};
    std::vector<std::string_view> targets;
    std::string_view bad;
    const Result scanned = scanArguments(set, static_cast<int>(row.list.size()), row.list.data(),
                                         bad, &targets, dash, &port);
    EXPECT_EQ(scanned, row.bad < 0 ? Result::Ok : Result::Refused);
    EXPECT_EQ(bad.data(), row.bad < 0 ? nullptr : row.list[row.bad]);
    // Compared as text, whereas bad above is compared by address.
    EXPECT_EQ(std::string(port.badValue), row.badValue);
    EXPECT_EQ(port.ambiguousWait, row.ambiguous);
    EXPECT_EQ(std::string(signal.name), row.signal);
    EXPECT_EQ(signal.requireHandler, row.requireHandler);
    EXPECT_EQ(showArguments, row.showArguments);
    // A refused row lists no targets and makes no claim about what was collected before the scan
    // stopped.
    if (row.bad < 0) {
      EXPECT_EQ(std::vector<std::string>(targets.begin(), targets.end()), row.targets);
    }
  }
}

} // namespace
