// build/quelp echoing what it was given: a pattern that found nothing, an
// option it does not know, from the command line or the preset variable.
// Each is shown under the rule module names follow, by the locale's
// character set, so that no argument puts a terminal sequence on the
// screen (quelp $'\e]0;owned\a' would retitle it). No process is targeted:
// the patterns are listed, and can match no module name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/quelp_run.h"
#include "tests/support/test_directory.h"

namespace {

// ESC and BEL, the C1 control CSI in UTF-8 (C2 9B), é, and a byte that
// begins no UTF-8 character.
const std::string hostile = "q\x1b]0;owned\x07\xc2\x9b\xc3\xa9\xff";

struct LocaleCase {
  const char* locale;
  std::string shown; // hostile as the locale's character set shows it
};

const LocaleCase localeCases[] = {
    // ASCII: every byte from 80 up.
    {"C", "q?]0;owned??????"},
    // The C1 character's two bytes and the stray byte; é stays.
    {"C.UTF-8", "q?]0;owned???\xc3\xa9?"},
    // The C1 control 9B alone: C2, C3, A9 and FF are letters there.
    {"en_US.ISO-8859-1", "q?]0;owned?\xc2?\xc3\xa9\xff"},
};

// hasRawControl: a byte a terminal acts on under the locale, other than
// the line feeds that end the messages.
bool hasRawControl(const std::string& text, const std::string& locale) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F || (locale == "C" && byte >= 0x80) ||
        (byte >= 0x80 && byte <= 0x9F && locale != "C.UTF-8"))
      return true;
  }
  return false;
}

TEST(HostEcho, EveryEchoedArgumentIsSafeUnderTheLocale) {
  TestDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  // No ISO-8859-1 locale is installed as a rule: one is compiled for the test.
  const std::string build =
      "localedef -f ISO-8859-1 -i en_US " + directory.path + "/en_US.ISO-8859-1 >/dev/null 2>&1";
  const bool haveLatin1 = std::system(build.c_str()) != -1 &&
                          std::filesystem::exists(directory.path + "/en_US.ISO-8859-1");
  const std::string longPattern = hostile + std::string(260, 'x');

  for (const LocaleCase& l : localeCases) {
    if (std::string(l.locale) == "en_US.ISO-8859-1" && !haveLatin1) {
      ADD_FAILURE() << "localedef cannot build en_US.ISO-8859-1 here";
      continue;
    }
    struct Row {
      const char* name;
      std::vector<std::string> args;
      std::string preset; // QUELPCMD, "" for none
      std::string err;
      int exitCode;
    };
    const std::string notFound = "QUELP.Warning:Target process is not found(MODULE:";
    const std::string unrecognized = "QUELP.Error:Unrecognized option. ";
    const Row rows[] = {
        {"a pattern without a backslash", {"/L", hostile}, "", notFound + l.shown + ").\n", 0},
        {"a pattern of 260 bytes or more",
         {"/L", longPattern},
         "",
         notFound + l.shown + std::string(260, 'x') + ").\n",
         0},
        {"a slash option", {"/L", "/Z" + hostile}, "", unrecognized + "/Z" + l.shown + "\n", 1},
        {"a dash option", {"/L", "-" + hostile}, "", unrecognized + "-" + l.shown + "\n", 1},
        {"a preset slash option", {"/L"}, "/Z" + hostile, unrecognized + "/Z" + l.shown + "\n", 1},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(l.locale) + ": " + row.name);
      QuelpRun run;
      run.args = row.args;
      run.locale = l.locale;
      run.localeVariable = "LANG"; // as a login shell, cron or a container sets it
      if (std::string(l.locale) == "en_US.ISO-8859-1")
        run.env = {"LOCPATH=" + directory.path};
      if (!row.preset.empty())
        run.env.push_back("QUELPCMD=" + row.preset);
      const RunResult result = runQuelp(run);
      EXPECT_EQ(result.err, row.err);
      EXPECT_FALSE(hasRawControl(result.err, l.locale));
      EXPECT_EQ(result.exitCode, row.exitCode);
      // Only the warnings list: the pattern finds nothing, and nothing is listed.
      EXPECT_EQ(result.out, "");
    }
  }
}

} // namespace
