// Target processing on a run record of the test's own: answers from a
// memory stream, output read back from memory streams, and what the
// dialogue leaves in the record.
#include "process/target_processing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "os/sim/sim_system.h"
#include "process/run_state.h"
#include "tests/support/memory_stream.h"
#include "tests/support/prompt.h"
#include "tests/support/sim_fixture.h"

namespace {

constexpr const char* fixture = "process 12 1 C:\\OS2\\CMD.EXE\n"
                                "process 21 1 kill-rc=5 D:\\APPS\\CMD.EXE\n"
                                "process 30 1 D:\\APPS\\EDIT.EXE\n";

ProcessTable snapshot() {
  return {{12, 1, "C:\\OS2\\CMD.EXE", 0},
          {21, 1, "D:\\APPS\\CMD.EXE", 0},
          {30, 1, "D:\\APPS\\EDIT.EXE", 0}};
}

// Console: a run whose answers, output and diagnostics are in memory; the
// answers are never empty, since fmemopen wants a size.
class Console {
public:
  explicit Console(std::string answers) : answers_(std::move(answers)) {
    in_ = fmemopen(answers_.data(), answers_.size(), "r");
    std::strcpy(run.programName, "QUELP");
    run.out = out.get();
    run.err = err.get();
    run.in = in_;
  }
  ~Console() {
    if (in_ != nullptr)
      std::fclose(in_);
  }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  RunState run;
  MemoryStream out;
  MemoryStream err;

private:
  std::string answers_;
  std::FILE* in_ = nullptr;
};

const Target pattern{TargetKind::Pattern, 0, "*"};

class TargetProcessingTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(simFixtureLoaded(fixture)); }
};

TEST_F(TargetProcessingTest, AnswerAllStaysInTheRunsOptions) {
  Console console("a\n");
  ProcessTable table = snapshot();
  EXPECT_EQ(killTarget(console.run, table, pattern), 30);
  EXPECT_EQ(console.run.options.confirmMode, ConfirmNever);
  EXPECT_FALSE(console.run.userQuit);
  EXPECT_EQ(console.out.text(), "Target:    12:C:\\OS2\\CMD.EXE\n" + quelpPrompt +
                                    "Killed:    12:C:\\OS2\\CMD.EXE\n"
                                    "Killed:    30:D:\\APPS\\EDIT.EXE\n");
  // The refused kill is reported with the record's program name, /Q or not.
  EXPECT_EQ(console.err.text(),
            "QUELP.Error:Process termination failed(5):    21:D:\\APPS\\CMD.EXE\n");
  EXPECT_EQ(simKillLog(), "DosKillProcess 1 12 0\nDosKillProcess 1 21 5\nDosKillProcess 1 30 0\n");
}

TEST_F(TargetProcessingTest, QuitAndEndOfInputSetUserQuit) {
  for (const std::string answers : {"y\nq\n", "y\n"}) {
    ASSERT_TRUE(simFixtureLoaded(fixture)); // 12 runs again
    Console console(answers);
    ProcessTable table = snapshot();
    EXPECT_EQ(killTarget(console.run, table, pattern), 12) << answers;
    EXPECT_TRUE(console.run.userQuit) << answers;
    // Quitting stops at once: 30 is never asked about, and no warning follows.
    EXPECT_EQ(table[2].marked, 0) << answers;
    EXPECT_EQ(console.err.text(), "") << answers;
  }
}

// A pattern that cannot be qualified for want of memory selects nothing,
// warns about nothing and tells the run, which ends.
TEST_F(TargetProcessingTest, NoMemoryToQualifyAPatternIsTold) {
  ASSERT_TRUE(simFixtureLoaded(std::string("pathinfo-no-memory\n") + fixture));
  for (const auto process : {killTarget, listTarget}) {
    Console console("y\n");
    ProcessTable table = snapshot();
    EXPECT_EQ(process(console.run, table, {TargetKind::Pattern, 0, "D:\\APPS\\*"}), 0);
    EXPECT_TRUE(console.run.outOfMemory);
    EXPECT_EQ(console.out.text() + console.err.text(), "");
    // A pattern without a backslash needs no qualifying.
    console.run.outOfMemory = false;
    EXPECT_EQ(listTarget(console.run, table, {TargetKind::Pattern, 0, "EDIT"}), 30);
    EXPECT_FALSE(console.run.outOfMemory);
  }
  EXPECT_EQ(simKillLog(), "");
}

TEST_F(TargetProcessingTest, ListingAllMarksEveryEntryOnce) {
  Console console("\n");
  console.run.options.hexPids = 1;
  ProcessTable table = snapshot();
  table[1].marked = 1;
  const Target all{}; // pid 0
  EXPECT_EQ(listTarget(console.run, table, all), 30);
  EXPECT_EQ(console.out.text(), "000C:C:\\OS2\\CMD.EXE\n001E:D:\\APPS\\EDIT.EXE\n");
  // Every entry is marked now: a second listing selects nothing and, with
  // no pid or pattern, warns about nothing; all kills nothing.
  EXPECT_EQ(listTarget(console.run, table, all), 0);
  EXPECT_EQ(killTarget(console.run, table, all), 0);
  EXPECT_EQ(console.err.text(), "");
  EXPECT_EQ(simKillLog(), "");
}

TEST_F(TargetProcessingTest, NotFoundWarningsGoToTheRunsErrorStream) {
  Console console("\n");
  ProcessTable table = snapshot();
  EXPECT_EQ(killTarget(console.run, table, {TargetKind::Pid, 99}), 0);
  EXPECT_EQ(listTarget(console.run, table, {TargetKind::Pattern, 0, "X*"}), 0);
  // A pid of 0 names nothing: no kill and no warning.
  EXPECT_EQ(killTarget(console.run, table, {TargetKind::Pid, 0}), 0);
  EXPECT_EQ(console.err.text(), "QUELP.Warning:Target process is not found(PID:   99).\n"
                                "QUELP.Warning:Target process is not found(MODULE:X*).\n");
  EXPECT_EQ(console.out.text(), "");
}

} // namespace
