// build/quelp under a Shift-JIS locale: a process known by its short name
// (its executable's path is too long for the module buffer) whose name holds
// a double-byte character with a second byte 5C is listed with the
// character intact, and is held and killed by pid and by name.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/host_support.h"
#include "tests/support/pid_namespace.h"
#include "tests/support/quelp_run.h"
#include "tests/support/test_directory.h"

namespace {

constexpr std::size_t moduleBufferSize = 260;

class DoubleByteShortName : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path.empty());
    // No Shift-JIS locale is installed as a rule: one is compiled for the test.
    const std::string command =
        "localedef -f SHIFT_JIS -i ja_JP " + dir.path + "/ja_JP.SJIS >/dev/null 2>&1";
    if (std::system(command.c_str()) == -1 || !std::filesystem::exists(dir.path + "/ja_JP.SJIS"))
      GTEST_SKIP() << "localedef cannot build ja_JP.SJIS here";
    deep = dir.path;
    for (int level = 0; level < 3; ++level)
      deep += "/" + std::string(90, 'd');
    std::filesystem::create_directories(deep);
  }

  RunResult quelp(const std::vector<std::string>& args, const char* locale = "ja_JP.SJIS") {
    QuelpRun run;
    run.args = args;
    run.locale = locale;
    run.env = {"LOCPATH=" + dir.path};
    return runQuelp(run);
  }

  // start: sleep under the short name, from a path of 260 bytes or more.
  pid_t start(const std::string& name) {
    const std::string path = deep + "/" + name;
    EXPECT_GE(path.size(), moduleBufferSize);
    EXPECT_TRUE(copySleep(path)) << std::strerror(errno);
    const pid_t pid = children.start(path);
    EXPECT_GT(pid, 0) << std::strerror(errno);
    return pid;
  }

  void expectTerminated(pid_t pid) {
    EXPECT_TRUE(children.terminatedBySigterm(pid)) << "process " << pid << " was not terminated";
  }

  TestDirectory dir;
  Children children; // declared after the directory: they end before it goes
  std::string deep;
};

TEST_F(DoubleByteShortName, ListedIntactAndKilledByPidAndByName) {
  RUN_ALONE_IN_PID_NAMESPACE();
  // 0x95 0x5C is one character; read byte by byte its 5C would be a '\'.
  const std::string id = std::to_string(::getpid());
  const std::string byName = "q\x95\x5C" + id + "n";
  const std::string byPid = "q\x95\x5C" + id + "p";
  ASSERT_LE(byName.size(), 15u); // the whole of it is the short name
  const pid_t named = start(byName);
  const pid_t numbered = start(byPid);
  ASSERT_GT(named, 0);
  ASSERT_GT(numbered, 0);
  const std::string namedLine = decimalLine(named, byName);
  const std::string numberedLine = decimalLine(numbered, byPid);

  RunResult run = quelp({"/L", std::to_string(named), byPid});
  EXPECT_EQ(run.out, namedLine + numberedLine);
  EXPECT_EQ(run.err, "");
  // Under ASCII the lead byte is no character and the 5C, standing alone,
  // a backslash: both read '?'.
  run = quelp({"/L", std::to_string(named)}, "C");
  EXPECT_EQ(run.out, decimalLine(named, "q??" + id + "n"));

  run = quelp({std::to_string(numbered)});
  EXPECT_EQ(run.out, "Killed: " + numberedLine);
  EXPECT_EQ(run.err, "");
  expectTerminated(numbered);
  run = quelp({byName});
  EXPECT_EQ(run.out, "Killed: " + namedLine);
  EXPECT_EQ(run.err, "");
  expectTerminated(named);
}

} // namespace
