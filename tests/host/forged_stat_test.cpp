// A listing reads the stat lines of /proc on /proc's own mount: a file
// mounted over /proc/V/stat, naming V by a short name and a parent it does
// not have, forges neither in /L nor in /L+. V's executable path is too
// long for a module name, so the stat line's short name is what names it.
// The mount is made in a pid and mount namespace of the test's own.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/host_support.h"
#include "tests/support/pid_namespace.h"
#include "tests/support/quelp_run.h"
#include "tests/support/test_directory.h"

namespace {

constexpr const char* helperVariable = "QUELP_FORGED_HELPER";   // the helper's result directory
constexpr const char* copyVariable = "QUELP_FORGED_COPY";       // V's sleep copy
constexpr const char* witnessVariable = "QUELP_FORGED_WITNESS"; // the forged parent's copy

std::string statOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  return {std::istreambuf_iterator<char>(file), {}};
}

// forgedLine: the stat line with another short name and parent.
std::string forgedLine(const std::string& line, pid_t parent) {
  const std::size_t open = line.find(" (");
  const std::size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 3 >= line.size())
    return "";
  // After ") " come the state, a blank and the parent id.
  const std::size_t parentAt = close + 4;
  const std::size_t parentEnd = line.find(' ', parentAt);
  if (parentEnd == std::string::npos)
    return "";
  return line.substr(0, open) + " (qforged" + line.substr(close, parentAt - close) +
         std::to_string(parent) + line.substr(parentEnd);
}

int runHelper(const std::string& directory) {
  HelperReport report{directory, ""};
  const auto fail = [&](const std::string& why) {
    report.add(why.substr(0, why.find('=')), why.substr(why.find('=') + 1));
    return report.save("", "");
  };
  const pid_t witness = startSleep(std::getenv(witnessVariable));
  const pid_t target = startSleep(std::getenv(copyVariable));
  if (witness < 0 || target < 0)
    return fail("fail=cannot start the processes");
  std::string line;
  for (int i = 0;
       i < 500 && line.find("(" + baseName(std::getenv(copyVariable))) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    line = statOf(target);
  }
  const std::string forged = forgedLine(line, witness);
  if (forged.empty())
    return fail("fail=cannot read the stat line: " + line);
  const std::string file = directory + "/stat";
  writeFile(file, forged);
  const std::string over = "/proc/" + std::to_string(target) + "/stat";
  if (::mount(file.c_str(), over.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return fail(std::string("skip=cannot mount over /proc/PID/stat: ") + std::strerror(errno));
  if (statOf(target).find("qforged") == std::string::npos)
    return fail("fail=the forged line is not what /proc shows");
  std::string out;
  for (const char* option : {"/L", "/L+"}) {
    QuelpRun run;
    run.args = {option};
    const RunResult result = runQuelp(run);
    out += std::string(option) + " " + std::to_string(result.exitCode) + "\n" + result.out +
           result.err;
  }
  ::umount2(over.c_str(), MNT_DETACH);
  report.add("target", std::to_string(target));
  report.add("witness", std::to_string(witness));
  return report.save(out, "");
}

[[maybe_unused]] const bool helperMode = [] {
  if (const char* directory = std::getenv(helperVariable))
    std::_Exit(runHelper(directory));
  return false;
}();

// idColumn: where the id of pid stands in a line of the output, or npos.
std::size_t idColumn(const std::string& out, pid_t pid) {
  char id[16];
  std::snprintf(id, sizeof id, "%5d:", static_cast<int>(pid));
  for (const std::string& line : splitLines(out))
    if (const std::size_t at = line.find(id); at != std::string::npos)
      return at;
  return std::string::npos;
}

TEST(HostForgedStat, ListingShowsNeitherTheForgedNameNorTheForgedParent) {
  if (const std::string why = pidNamespaceSkipReason(); !why.empty())
    GTEST_SKIP() << why;
  TestDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string deep = std::string(250, 'd');
  std::filesystem::create_directories(directory.path + "/" + deep);
  const std::string copy = sleepCopy(directory.path, deep + "/" + "qrealname");
  const std::string witness = sleepCopy(directory.path);
  ASSERT_FALSE(copy.empty() || witness.empty()) << std::strerror(errno);
  ASSERT_GE(copy.size(), 260u);
  const HelperRun run = runInPidNamespace({std::string(helperVariable) + "=" + directory.path,
                                           std::string(copyVariable) + "=" + copy,
                                           std::string(witnessVariable) + "=" + witness},
                                          directory.path);
  auto status = run.status;
  if (status.count("skip") != 0)
    GTEST_SKIP() << status["skip"];
  ASSERT_EQ(status.count("fail"), 0u) << status["fail"];
  const pid_t target = std::stoi(status["target"]);
  const pid_t witnessPid = std::stoi(status["witness"]);
  const std::size_t treeAt = run.out.find("/L+ ");
  ASSERT_NE(treeAt, std::string::npos) << run.out;
  const std::string list = run.out.substr(0, treeAt);
  const std::string tree = run.out.substr(treeAt);
  EXPECT_EQ(list.find("qforged"), std::string::npos) << list;
  EXPECT_EQ(tree.find("qforged"), std::string::npos) << tree;
  EXPECT_EQ(list.rfind("/L 0\n", 0), 0u) << list;
  EXPECT_EQ(tree.rfind("/L+ 0\n", 0), 0u) << tree;
  // Shown by its real short name, or left out.
  if (idColumn(list, target) != std::string::npos) {
    EXPECT_NE(list.find(decimalLine(target, "qrealname")), std::string::npos) << list;
  }
  // Never drawn below the forged parent: beside it, or left out.
  ASSERT_NE(idColumn(tree, witnessPid), std::string::npos) << tree;
  if (idColumn(tree, target) != std::string::npos) {
    EXPECT_EQ(idColumn(tree, target), idColumn(tree, witnessPid)) << tree;
  }
}

} // namespace
