// build/quelp where Linux habits meet the program's conventions: /L++ under
// the locale's character set, and '/' inside a target read as a separator.
// Every test looks only at processes it started itself.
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
#include "tests/support/run_process.h"
#include "tests/support/test_directory.h"

namespace {

// quelp: build/quelp run with LANG set to a locale, from a directory.
RunResult quelp(const std::vector<std::string>& args, const std::string& locale,
                const std::string& directory = "/") {
  RunRequest request;
  request.program = realPath(QUELP_BINARY);
  request.argv0 = request.program;
  request.args = args;
  request.env = {"LANG=" + locale, "PATH=/usr/bin:/bin"};
  request.closeInput = true;
  char saved[PATH_MAX];
  if (getcwd(saved, sizeof saved) == nullptr || chdir(directory.c_str()) != 0)
    return {};
  RunResult result = runProcess(request);
  if (chdir(saved) != 0)
    result.exitCode = -1;
  return result;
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

class HostTreeGlyphs : public testing::TestWithParam<TreeGlyphs> {};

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
  const TestDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string copy = sleepCopy(directory.path);
  ASSERT_NE(copy, "") << std::strerror(errno);
  Children children;
  const pid_t child = children.start(copy);
  ASSERT_GT(child, 0) << std::strerror(errno);

  const RunResult run = quelp({g.option}, g.locale);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = splitLines(run.out);

  std::string selfTail = decimalLine(getpid(), programNotation(realPath("/proc/self/exe")));
  std::string childTail = decimalLine(child, programNotation(copy));
  const std::string quelpModule = ":" + programNotation(realPath(QUELP_BINARY));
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

TEST(HostSlash, SlashInsideATargetIsADirectory) {
  const TestDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  for (const char* sub : {"/sub", "/other"})
    ASSERT_EQ(mkdir((directory.path + sub).c_str(), 0755), 0) << std::strerror(errno);
  const std::string copy = sleepCopy(directory.path + "/sub");
  ASSERT_NE(copy, "") << std::strerror(errno);
  Children children;
  const pid_t child = children.start(copy);
  ASSERT_GT(child, 0) << std::strerror(errno);
  const std::string name = baseName(copy);
  for (const SlashCase& c : slashCases) {
    std::string target = c.target;
    target.replace(target.find("NAME"), 4, name);
    SCOPED_TRACE(std::string("from ") + c.from + ": " + target);
    const RunResult run = quelp({"/L", target}, "C", directory.path + "/" + c.from);
    EXPECT_EQ(run.out, decimalLine(child, programNotation(copy)));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
  }
  // And the kill through such a target reaches the same process.
  const RunResult run = quelp({"./" + name}, "C", directory.path + "/sub");
  EXPECT_EQ(run.out, "Killed: " + decimalLine(child, programNotation(copy)));
  EXPECT_EQ(run.err, "");
  const int status = children.waitEnd(child);
  EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

} // namespace
