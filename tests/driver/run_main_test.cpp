#include "driver/run_main.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "os/sim/sim_system.h"
#include "tests/support/memory_stream.h"
#include "tests/support/prompt.h"
#include "tests/support/sim_fixture.h"

namespace {

TEST(ParsePid, DecimalAndHexadecimal) {
  constexpr std::int32_t refused = 999; // the pid a refused text leaves untouched
  struct Row {
    const char* text;
    std::int32_t hex;
    std::int32_t pid; // refused: not a number, so a pattern
  };
  const Row rows[] = {
      {"", 0, 0},
      {"0", 0, 0},
      {"12", 0, 12},
      {"1F", 0, refused},
      {"1f", 1, 31},
      {"1F", 1, 31},
      {"0x1F", 1, refused},
      {"-1", 0, refused},
      {" 1", 0, refused},
      {"+1", 0, refused},
      {"12a", 0, refused},
      {"g", 1, refused},
      // All 32 bits set is a number like any other, never a pattern.
      {"4294967295", 0, -1},
      {"FFFFFFFF", 1, -1},
      {"ffffffff", 1, -1},
      {"2147483648", 0, INT32_MIN},
      {"4294967296", 0, refused}, // past 32 bits: a pattern, never the remainder's process
      {"4294967308", 0, refused},
      {"10000001F", 1, refused},
      {"000000000012", 0, 12},
      {"7FFFFFFF", 1, 0x7FFFFFFF},
      {"100000", 1, 0x100000},
      {"\xB1", 1, refused}, // bit 0x20 added to a byte above 127 makes no digit
  };
  for (const auto& row : rows) {
    RunState run;
    run.options.hexPids = row.hex;
    std::int32_t pid = refused;
    const Result result = parsePid(run, row.text, pid);
    EXPECT_EQ(result, row.pid == refused ? Result::Refused : Result::Ok)
        << row.text << " hex=" << row.hex;
    EXPECT_EQ(pid, row.pid) << row.text << " hex=" << row.hex;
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
    deriveProgramName(run, row.argv0.c_str());
    EXPECT_EQ(std::string(run.programName), row.name) << row.argv0;
  }
}

// The design cuts a name at its last dot, a leading one too; under the
// host's rule the dots a dot file's name begins with start no extension.
TEST(ProgramName, LeadingDotsUnderEachRule) {
  struct Row {
    std::string argv0;
    std::string design; // the simulated platform's name
    std::string host;   // under dotFileNames
  };
  const Row rows[] = {
      {"\\home\\u\\.qk", "", ".QK"}, // the design leaves no name at all
      {".qk.exe", ".QK", ".QK"},
      {"..qk", ".", "..QK"}, // every leading dot is the name's
      {"\\x\\...", "..", "..."},
      {"quelp.exe", "QUELP", "QUELP"},
      {"my.kill.exe", "MY.KILL", "MY.KILL"},
  };
  for (const Row& row : rows) {
    for (const bool dotFileNames : {false, true}) {
      RunState run;
      run.dotFileNames = dotFileNames;
      deriveProgramName(run, row.argv0.c_str());
      EXPECT_EQ(std::string(run.programName), dotFileNames ? row.host : row.design)
          << row.argv0 << (dotFileNames ? " (host)" : "");
    }
  }
}

TEST(ProgramName, OverlongBaseNameKeepsItsFirst259Bytes) {
  const std::string base(300, 'q');
  RunState run;
  deriveProgramName(run, ("C:\\" + base + ".exe").c_str());
  EXPECT_EQ(std::string(run.programName), std::string(259, 'Q'));
  // The extension goes before the name is cut, so 259 bytes plus an
  // extension still fit.
  deriveProgramName(run, (std::string(259, 'a') + ".exe").c_str());
  EXPECT_EQ(std::string(run.programName), std::string(259, 'A'));
}

// The whole run on a record whose streams are in memory: what goes to
// which stream, and the exit code, decided by runMain alone.
TEST(RunMain, RunsOnTheRecordsStreams) {
  ASSERT_TRUE(simFixtureLoaded("process 12 1 C:\\OS2\\CMD.EXE\nprocess 21 1 D:\\APPS\\CMD.EXE\n"));
  struct Row {
    std::vector<const char*> argv;
    const char* answers;
    std::string out;
    std::string err;
    int exitCode;
  };
  const Row rows[] = {
      {{"D:\\OS2\\quelp.exe", "/L"},
       "\n",
       "   12:C:\\OS2\\CMD.EXE\n   21:D:\\APPS\\CMD.EXE\n",
       "",
       0},
      {{"D:\\OS2\\quelp.exe", "/R", "C*", "12"},
       "y\nq\n",
       "Target:    12:C:\\OS2\\CMD.EXE\n" + quelpPrompt + "Killed:    12:C:\\OS2\\CMD.EXE\n" +
           "Target:    21:D:\\APPS\\CMD.EXE\n" + quelpPrompt,
       "QUELP.Information:Terminate by user.\n",
       12},
      {{"D:\\OS2\\quelp.exe", "/L+", "12"},
       "\n",
       "",
       "QUELP.Error:Excessive target process is specified.\n",
       1},
  };
  for (const Row& row : rows) {
    MemoryStream out;
    MemoryStream err;
    std::string answers = row.answers;
    std::FILE* in = fmemopen(answers.data(), answers.size(), "r");
    ASSERT_NE(in, nullptr);
    RunState run;
    run.out = out.get();
    run.err = err.get();
    run.in = in;
    const char* const environment[] = {nullptr};
    EXPECT_EQ(runMain(run, static_cast<int>(row.argv.size()), row.argv.data(), environment),
              row.exitCode)
        << row.argv.back();
    EXPECT_EQ(out.text(), row.out) << row.argv.back();
    EXPECT_EQ(err.text(), row.err) << row.argv.back();
    std::fclose(in);
  }
  ASSERT_TRUE(simFixtureLoaded(""));
}

} // namespace
