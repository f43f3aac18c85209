#include "driver/exit_status.h"

#include <gtest/gtest.h>

namespace {

TEST(ExitCode, EachEndWithAndWithoutReturnPid) {
  struct Row {
    RunEnd end;
    std::int32_t code;   // without /R
    std::int32_t underR; // with /R, the last pid 4660
  };
  constexpr std::int32_t lastPid = 4660;
  constexpr Row rows[] = {
      {RunEnd::Done, 0, lastPid},
      {RunEnd::Usage, 1, lastPid},
      {RunEnd::UnrecognizedOption, 1, lastPid},
      {RunEnd::QueryFailed, 2, lastPid},
      {RunEnd::UserQuit, 1, lastPid},
      {RunEnd::OutOfMemory, 2, lastPid},
      {RunEnd::NotEnded, 3, lastPid},
      {RunEnd::TerminationFailed, 3, lastPid},
      // A report that did not reach its reader is a failure whatever /R says.
      {RunEnd::OutputFailed, 2, 2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(exitCode(row.end, false, lastPid), row.code) << static_cast<int>(row.end);
    EXPECT_EQ(exitCode(row.end, true, lastPid), row.underR) << static_cast<int>(row.end);
  }
  // Under /R a run that listed or killed nothing returns 0, even when refused.
  EXPECT_EQ(exitCode(RunEnd::Usage, true, 0), 0);
  static_assert(exitCode(RunEnd::OutOfMemory, false, 0) == 2, "the memory reserve's last resort");
}

} // namespace
