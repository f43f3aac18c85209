// The process line, written by hand for speed, against the format it stands
// for: "%5d:%s\n", and "%04X:%s\n" with hexPids.
#include "process/process_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// lineOf: what printProcessLine writes, read back from a memory stream.
std::string lineOf(bool hexPids, const char* moduleName, std::int32_t pid) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&text, &size);
  printProcessLine(stream, hexPids, moduleName, pid);
  std::fclose(stream);
  std::string line(text, size);
  std::free(text);
  return line;
}

TEST(ProcessLine, AsItsFormat) {
  // Ids narrower, as wide as and wider than the field; negative ones come
  // from fixtures whose ids exceed 31 bits.
  constexpr std::int32_t pids[] = {0, 1, 42, 9999, 12345, 123456, 4194304, INT_MAX, -1, INT_MIN};
  for (const bool hexPids : {false, true})
    for (const std::int32_t pid : pids)
      for (const char* name : {"", "\\usr\\bin\\sleep", "a%sb"}) {
        char expected[512];
        std::snprintf(expected, sizeof expected, hexPids ? "%04X:%s\n" : "%5d:%s\n", pid, name);
        EXPECT_EQ(lineOf(hexPids, name, pid), expected) << pid << ' ' << name;
      }
}

} // namespace
