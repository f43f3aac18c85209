// The fixture pages' example, run as the pages tell a reader to run it: the
// fixture file they link is the one they show, and the runs print what they
// say.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/e2e_rows.h"

namespace {

std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// indented: text as the page shows it, each line after four blanks.
std::string indented(const std::string& text) {
  std::string shown;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    shown += "    " + line + "\n";
  return shown;
}

class DocExample : public testing::Test {
protected:
  void SetUp() override {
    fixture_ = readText(QUELP_DOC_DIR "/example.fixture");
    page_ = readText(QUELP_DOC_DIR "/fixture.md");
    ASSERT_NE(fixture_, "");
    ASSERT_NE(page_, "");
  }

  std::string fixture_;
  std::string page_;
};

TEST_F(DocExample, PageShowsTheFixtureFile) {
  EXPECT_NE(page_.find(indented(fixture_)), std::string::npos);
}

TEST_F(DocExample, TreeIsTheOneThePageShows) {
  SimRun run{fixture_, {"/L+"}};
  run.argv0 = "build/quelp-sim";
  const SimRunResult result = runSim(run);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  ASSERT_NE(result.out, "");
  EXPECT_NE(page_.find("which prints\n\n" + indented(result.out)), std::string::npos) << result.out;
}

// "kills process 31, reports process 50 as gone (303) and process 49 as
// refused (5)", and the two lines of the kill log. The page says nothing of
// the exit code of failed kills: the driver's tests hold that.
TEST_F(DocExample, KillIsTheOneThePageTells) {
  SimRun run{fixture_, {"/Y", "ed*", "view"}};
  run.argv0 = "build/quelp-sim";
  const SimRunResult result = runSim(run);
  EXPECT_EQ(result.out, "Killed:    31:D:\\APPS\\EDIT.EXE\n");
  EXPECT_EQ(result.err,
            "BUILD/QUELP-SIM.Error:Process termination failed(303):    50:D:\\APPS\\EDIT.EXE\n"
            "BUILD/QUELP-SIM.Error:Process termination failed(5):    49:D:\\APPS\\VIEW.EXE\n");
  EXPECT_EQ(result.killLog, killLog(31) + killLog(49, 5));
  EXPECT_NE(page_.find("`" + killLog(31, 0).substr(0, killLog(31, 0).size() - 1) + "`"),
            std::string::npos);
  EXPECT_NE(page_.find("`" + killLog(49, 5).substr(0, killLog(49, 5).size() - 1) + "`"),
            std::string::npos);
}

} // namespace
