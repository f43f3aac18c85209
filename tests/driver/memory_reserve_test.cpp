#include "driver/memory_reserve.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <string>

#include "tests/support/run_process.h"
#include "tests/support/test_directory.h"

namespace {

// With no reserve left, an allocation that fails ends the run on the spot:
// what standard output had buffered is written out before the report.
TEST(MemoryReserveDeathTest, FailureWithoutTheReserveEndsTheRunWithTheOutputWritten) {
  const TestDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string path = directory.path + "/out";
  const std::string listed = "   12:C:\\OS2\\CMD.EXE\n";
  EXPECT_EXIT(
      {
        std::FILE* out = std::fopen(path.c_str(), "w");
        std::setvbuf(out, nullptr, _IOFBF, 1 << 16);
        armMemoryReserve("QUELP", out, stderr);
        std::fputs(listed.c_str(), out);
        // The first failure spends the reserve; the second finds none.
        try {
          std::get_new_handler()();
        } catch (const std::bad_alloc&) {
        }
        std::get_new_handler()();
      },
      testing::ExitedWithCode(2), "^QUELP.Error:Not enough memory.\n$");
  EXPECT_EQ(readFile(path), listed);
}

} // namespace
