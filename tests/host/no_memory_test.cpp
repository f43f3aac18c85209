// The kernel out of memory for a process's exe link (readlinkat failing with
// ENOMEM, preloaded into quelp for one link): the pass that could not read a
// process lists nothing and reports the want of memory, and a hold that could
// not read the link again holds nothing, so that nothing is killed unseen.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/host_support.h"
#include "tests/support/quelp_run.h"
#include "tests/support/sleep_test.h"

namespace {

// The sanitizer's runtime wants to come first; the preloaded library does.
const std::string asanOrder = "ASAN_OPTIONS=verify_asan_link_order=0";

class NoMemory : public SleepTest {};

TEST_F(NoMemory, ExeLinkThatCannotBeReadFailsThePassOrTheHold) {
  const auto [program, child] = startCopy();
  ASSERT_GT(child, 0);
  const std::string id = std::to_string(child);
  const std::string line = decimalLine(child, programNotation(program));
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string link; // the one link that fails
    std::string err;
    int exitCode;
  };
  const Row rows[] = {
      {"the pass, even under /F",
       {"/L", baseName(program)},
       id + "/exe",
       "QUELP.Error:Not enough memory.\n",
       2},
      // A target by id reads its process alone, through the process's own directory.
      {"the pass of the ids", {"/L", id}, "exe", "QUELP.Error:Not enough memory.\n", 2},
      {"the hold", {"/Y", id}, "", "QUELP.Error:Process termination failed(8): " + line, 3},
  };
  for (const Row& row : rows) {
    QuelpRun run;
    run.args = row.args;
    run.env = {std::string("LD_PRELOAD=") + QUELP_NO_MEMORY_PRELOAD,
               "QUELP_TEST_NO_MEMORY_LINK=" + row.link, asanOrder};
    const RunResult result = runQuelp(run);
    EXPECT_EQ(result.out, "") << row.name;
    EXPECT_EQ(result.err, row.err) << row.name;
    EXPECT_EQ(result.exitCode, row.exitCode) << row.name;
    EXPECT_TRUE(children_.running(child)) << row.name;
  }
}

} // namespace
