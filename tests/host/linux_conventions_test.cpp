// build/quelp where Linux habits meet the program's conventions: /L++ under
// the locale's character set, '/' inside a target read as a separator, and
// '-' arguments read as options. Every test looks only at processes it
// started itself.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/host_support.h"
#include "tests/support/quelp_run.h"
#include "tests/support/sleep_test.h"
#include "tests/support/test_directory.h"

namespace {

// quelp: build/quelp run with LANG set to a locale (the variable a desktop
// sets), from a directory, with any further environment entries.
RunResult quelp(const std::vector<std::string>& args, const std::string& locale,
                const std::string& directory = "/", const std::vector<std::string>& env = {}) {
  QuelpRun run;
  run.args = args;
  run.locale = locale;
  run.localeVariable = "LANG";
  run.env = env;
  run.directory = directory;
  return runQuelp(run);
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// TreeGlyphs: the connectors with and without the mark, and the two
// characters a continuation leaves visible, as bytes.
struct TreeGlyphs {
  const char* name;
  const char* locale;
  const char* option;
  std::string middle, last, markedMiddle, markedLast, bar, blank;
};

void PrintTo(const TreeGlyphs& g, std::ostream* os) {
  *os << g.name;
}

const TreeGlyphs treeGlyphs[] = {
    {"Utf8BoxDrawing", "C.UTF-8", "/L++", "├───", "└───", "├─┬─", "└─┬─", "│ ", "  "},
    {"Utf8PlusIsAscii", "C.UTF-8", "/L+", "+---", "+---", "+-+-", "+-+-", "| ", "  "},
    {"CIsAscii", "C", "/L++", "+---", "+---", "+-+-", "+-+-", "| ", "  "},
};

class HostTreeGlyphs : public SleepTest, public testing::WithParamInterface<TreeGlyphs> {};

// The test process has two children while quelp draws: its sleep copy and
// quelp itself. Its own line ends in a marked connector; the prefix of each
// child is the test's prefix with that connector turned into its
// continuation, then the child's connector, by pid order. Both lines are
// compared byte for byte.
TEST_P(HostTreeGlyphs, ChildPrefixIsDrawnBytesExact) {
  const TreeGlyphs& g = GetParam();
  if (std::setlocale(LC_CTYPE, g.locale) == nullptr)
    GTEST_SKIP() << "no locale " << g.locale;
  std::setlocale(LC_CTYPE, "C");
  const auto [copy, child] = startCopy();
  ASSERT_GT(child, 0);

  const RunResult run = quelp({g.option}, g.locale);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = splitLines(run.out);

  std::string selfTail = decimalLine(getpid(), programNotation(realPath("/proc/self/exe")));
  std::string childTail = decimalLine(child, programNotation(copy));
  const std::string quelpModule = ":" + programNotation(quelpBinary());
  selfTail.pop_back();
  childTail.pop_back();

  std::size_t self = 0;
  while (self < lines.size() && !endsWith(lines[self], selfTail))
    ++self;
  ASSERT_LT(self, lines.size()) << run.out;
  const std::string selfPrefix = lines[self].substr(0, lines[self].size() - selfTail.size());
  const bool selfIsLast = endsWith(selfPrefix, g.markedLast);
  ASSERT_TRUE(selfIsLast || endsWith(selfPrefix, g.markedMiddle)) << lines[self];
  // In front of the connector, two columns per ancestor: a bar or blanks.
  std::string below = selfPrefix.substr(0, selfPrefix.size() - g.markedLast.size());
  for (std::size_t at = 0; at < below.size();) {
    if (below.compare(at, g.bar.size(), g.bar) == 0)
      at += g.bar.size();
    else if (below.compare(at, g.blank.size(), g.blank) == 0)
      at += g.blank.size();
    else
      FAIL() << "not a continuation at byte " << at << ": " << lines[self];
  }
  // ASCII draws both connectors alike; there the column below the test's
  // own connector is the only sign of a later sibling, so either will do.
  const bool ambiguous = g.markedLast == g.markedMiddle;
  const std::string& next = self + 1 < lines.size() ? lines[self + 1] : lines[self];
  const bool barBelow =
      ambiguous ? next.compare(below.size(), g.bar.size(), g.bar) == 0 : !selfIsLast;
  below += barBelow ? g.bar : g.blank;

  // The lines right after the test's own are its two children, in pid order.
  ASSERT_LT(self + 2, lines.size()) << run.out;
  const std::string& first = lines[self + 1];
  const std::string& second = lines[self + 2];
  const bool childFirst = endsWith(first, childTail);
  ASSERT_TRUE(childFirst || endsWith(second, childTail)) << run.out;
  ASSERT_TRUE(endsWith(childFirst ? second : first, quelpModule)) << run.out;
  const std::string& childLine = childFirst ? first : second;
  const std::string& quelpLine = childFirst ? second : first;
  EXPECT_EQ(childLine, below + (childFirst ? g.middle : g.last) + childTail);
  EXPECT_EQ(quelpLine.substr(0, below.size() + g.last.size()),
            below + (childFirst ? g.last : g.middle));
}

INSTANTIATE_TEST_SUITE_P(Locales, HostTreeGlyphs, testing::ValuesIn(treeGlyphs),
                         [](const auto& info) { return std::string(info.param.name); });

// SlashCase: a target typed with '/' (NAME stands for the copy's name), run
// from a directory below the test's own.
struct SlashCase {
  const char* from;
  const char* target;
};

// The copy lives in sub/; each target names it through a directory part.
constexpr SlashCase slashCases[] = {
    {"sub", "./NAME"},
    {"other", "../sub/NAME*"}, // a wildcard lists without asking under /L
    {".", "sub/NAME"},
    {".", "./sub/../sub/NAME"},
};

class HostSlash : public SleepTest {};

TEST_F(HostSlash, SlashInsideATargetIsADirectory) {
  for (const char* sub : {"/sub", "/other"})
    ASSERT_EQ(mkdir((directory_.path + sub).c_str(), 0755), 0) << std::strerror(errno);
  const std::string copy = sleepCopy(directory_.path + "/sub");
  ASSERT_NE(copy, "") << std::strerror(errno);
  const pid_t child = children_.start(copy);
  ASSERT_GT(child, 0) << std::strerror(errno);
  const std::string name = baseName(copy);
  for (const SlashCase& c : slashCases) {
    std::string target = c.target;
    target.replace(target.find("NAME"), 4, name);
    SCOPED_TRACE(std::string("from ") + c.from + ": " + target);
    const RunResult run = quelp({"/L", target}, "C", directory_.path + "/" + c.from);
    EXPECT_EQ(run.out, decimalLine(child, programNotation(copy)));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
  }
  // And the kill through such a target reaches the same process.
  const RunResult run = quelp({"./" + name}, "C", directory_.path + "/sub");
  EXPECT_EQ(run.out, "Killed: " + decimalLine(child, programNotation(copy)));
  EXPECT_EQ(run.err, "");
  const int status = children_.waitEnd(child);
  EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// DashCase: a command line with '-' arguments (NAME and PID stand for the
// sleep copy's name and id), a preset, and what the run prints.
enum class DashOutput { None, Usage, Help, Version }; // Help: the usage text and the port's options

struct DashCase {
  const char* name;
  std::vector<std::string> args;
  std::string preset; // the value of QUELPCMD, if any
  DashOutput out;
  std::string err;
  int exitCode;
};

std::string unrecognized(const std::string& token) {
  return "QUELP.Error:Unrecognized option. " + token + "\n";
}

const DashCase dashCases[] = {
    {"-l", {"-l", "NAME"}, "", DashOutput::None, unrecognized("-l"), 1},
    {"--list", {"--list", "NAME"}, "", DashOutput::None, unrecognized("--list"), 1},
    {"-9 before a pid", {"-9", "PID"}, "", DashOutput::None, unrecognized("-9"), 1},
    // Validation comes before the snapshot: a target ahead of it is not killed.
    {"-9 after a pid", {"PID", "-9"}, "", DashOutput::None, unrecognized("-9"), 1},
    // After "--" a '-' argument is a target, but the scan stops before it.
    {"-x before --", {"-x", "--", "NAME"}, "", DashOutput::None, unrecognized("-x"), 1},
    {"a --wait without its time",
     {"--wait=", "NAME"},
     "",
     DashOutput::None,
     unrecognized("--wait="),
     1},
    // Reported as typed: a '/' in it is not turned into the separator.
    {"-x/y", {"-x/y", "NAME"}, "", DashOutput::None, unrecognized("-x/y"), 1},
    {"/R before it applies", {"/R", "-x", "NAME"}, "", DashOutput::None, unrecognized("-x"), 0},
    {"/R after it does not", {"-x", "/R", "NAME"}, "", DashOutput::None, unrecognized("-x"), 1},
    {"a slash option first", {"/Z", "--help"}, "", DashOutput::None, unrecognized("/Z"), 1},
    {"/? before it", {"/?", "-l", "NAME"}, "", DashOutput::Usage, "", 1},
    {"--help", {"--help", "NAME"}, "", DashOutput::Help, "", 0},
    {"-h stops the scan", {"-h", "/Z"}, "", DashOutput::Help, "", 0},
    {"--version", {"/L", "--version", "NAME"}, "", DashOutput::Version, "", 0},
    {"--version under /R", {"/R", "--version"}, "", DashOutput::Version, "", 0},
    {"a bad preset wins over -l", {"-l"}, "/Z", DashOutput::None, unrecognized("/Z"), 1},
    {"--help wins over a bad preset", {"--help"}, "/Z", DashOutput::Help, "", 0},
    {"a lone - is a target",
     {"/L", "-"},
     "",
     DashOutput::None,
     "QUELP.Warning:Target process is not found(MODULE:-).\n",
     0},
};

class HostDashArguments : public SleepTest {};

TEST_F(HostDashArguments, AreOptionsReportedBeforeTheSnapshot) {
  const auto [copy, child] = startCopy();
  ASSERT_GT(child, 0);
  const std::string name = baseName(copy);

  // The usage text is /?'s, byte for byte.
  const RunResult help = quelp({"/?"}, "C");
  ASSERT_EQ(help.exitCode, 1);
  ASSERT_EQ(help.out.rfind("QUELP - The process killer", 0), 0u) << help.out;
  ASSERT_EQ(splitLines(help.out).size(), 24u) << help.out;
  // --help adds the port's own options after it (their text: signal_test.cpp).
  const std::string usage = quelp({"--help"}, "C").out;
  ASSERT_EQ(usage.rfind(help.out + "\nOptions of the Linux port:\n", 0), 0u) << usage;

  for (const DashCase& c : dashCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
      if (arg == "NAME")
        arg = name;
      else if (arg == "PID")
        arg = std::to_string(child);
    }
    const std::vector<std::string> env =
        c.preset.empty() ? std::vector<std::string>{} : std::vector{"QUELPCMD=" + c.preset};
    const RunResult run = quelp(args, "C", "/", env);
    const std::string out = c.out == DashOutput::Usage     ? help.out
                            : c.out == DashOutput::Help    ? usage
                            : c.out == DashOutput::Version ? "quelp " QUELP_VERSION "\n"
                                                           : "";
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitCode, c.exitCode);
    ASSERT_TRUE(children_.running(child));
  }

  // Without the '-' argument the same name reaches the copy.
  const RunResult run = quelp({name}, "C");
  EXPECT_EQ(run.out, "Killed: " + decimalLine(child, programNotation(copy)));
  EXPECT_EQ(run.err, "");
  const int status = children_.waitEnd(child);
  EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// A dot file's leading dot starts no extension: started as .qk, quelp is
// .QK and reads its options from .QKCMD; a real extension still goes.
TEST(HostProgramName, DotFileKeepsItsLeadingDot) {
  TestDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  for (const char* file : {".qk", ".qk.exe"}) {
    SCOPED_TRACE(file);
    QuelpRun run;
    run.program = directory.path + "/" + file;
    ASSERT_TRUE(copyExecutable(quelpBinary(), run.program)) << std::strerror(errno);
    RunResult result = runQuelp(run);
    EXPECT_EQ(result.err, ".QK.Error:Target process is not specified.\n(.QK /? for help)\n");
    EXPECT_EQ(result.exitCode, 1);
    run.args = {"/L"};
    run.env = {".QKCMD=/Z"};
    result = runQuelp(run);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, ".QK.Error:Unrecognized option. /Z\n");
    EXPECT_EQ(result.exitCode, 1);
  }
}

} // namespace
