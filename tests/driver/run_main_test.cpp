#include "driver/run_main.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParsePid, DecimalAndHexadecimal) {
  struct Row {
    const char* text;
    std::int32_t hex;
    std::int32_t pid;
  };
  const Row rows[] = {
      {"", 0, 0},
      {"0", 0, 0},
      {"12", 0, 12},
      {"1F", 0, -1},
      {"1f", 1, 31},
      {"1F", 1, 31},
      {"0x1F", 1, -1},
      {"-1", 0, -1},
      {" 1", 0, -1},
      {"+1", 0, -1},
      {"12a", 0, -1},
      {"g", 1, -1},
      {"4294967295", 0, -1}, // wraps to all ones: a pattern
      {"4294967296", 0, -1}, // past 32 bits: a pattern, never the remainder's process
      {"4294967308", 0, -1},
      {"10000001F", 1, -1},
      {"000000000012", 0, 12},
      {"FFFFFFFF", 1, -1},
      {"7FFFFFFF", 1, 0x7FFFFFFF},
      {"100000", 1, 0x100000},
      {"\xB1", 1, -1}, // bit 0x20 added to a byte above 127 makes no digit
  };
  for (const auto& row : rows) {
    RunState run;
    run.options.hexPids = row.hex;
    EXPECT_EQ(parsePid(run, row.text), row.pid) << row.text << " hex=" << row.hex;
  }
}

TEST(ProgramName, BaseNameWithoutExtensionUpperCased) {
  struct Row {
    std::string argv0;
    std::string name;
  };
  const Row rows[] = {
      {"D:\\OS2\\quelp.exe", "QUELP"},
      {"D:\\TOOLS\\MY.KILL.EXE", "MY.KILL"},
      {"quelp", "QUELP"},
      {"C:\\OS2\\", ""},               // a trailing backslash leaves no name
      {"a/b.c/quelp", "A/B"},          // only the backslash separates
      {"C:quelp.exe", "C:QUELP"},      // nor does a drive's colon
      {"\\x\\k\xe4se.exe", "K\xe4SE"}, // bytes above 127 stay
      {"\\\x81\x61.exe", "\x81\x41"},  // and double-byte bytes fold as plain bytes
  };
  for (const auto& row : rows) {
    RunState run;
    EXPECT_EQ(deriveProgramName(run, row.argv0.c_str()), 1) << row.argv0;
    EXPECT_EQ(std::string(run.programName), row.name) << row.argv0;
  }
}

TEST(ProgramName, OverlongBaseNameKeepsItsFirst259Bytes) {
  const std::string base(300, 'q');
  RunState run;
  EXPECT_EQ(deriveProgramName(run, ("C:\\" + base + ".exe").c_str()), 0);
  EXPECT_EQ(std::string(run.programName), std::string(259, 'Q'));
  // The extension goes before the name is cut, so 259 bytes plus an
  // extension still fit.
  EXPECT_EQ(deriveProgramName(run, (std::string(259, 'a') + ".exe").c_str()), 1);
  EXPECT_EQ(std::string(run.programName).size(), 259u);
}

} // namespace
