// DosQueryPathInfo with FIL_QUERYFULLNAME on the real file system, and the
// translation between program notation and Linux paths.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "os/host/path_notation.h"
#include "os/os2.h"
#include "tests/support/host_support.h"
#include "tests/support/test_directory.h"

namespace {

// A directory tree of the test's own, entered as the current directory:
// real/dir, link -> real, real/dir/lnk -> /etc.
struct PathInfoTest : testing::Test {
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    saved = cwd;
    ASSERT_FALSE(dir.path.empty());
    std::filesystem::create_directories(dir.path + "/real/dir");
    std::filesystem::create_directory_symlink("real", dir.path + "/link");
    std::filesystem::create_symlink("/etc", dir.path + "/real/dir/lnk");
    ASSERT_EQ(::chdir(dir.path.c_str()), 0);
    top = programNotation(dir.path);
    parent = programNotation(std::filesystem::path(dir.path).parent_path().string());
  }
  void TearDown() override { ASSERT_EQ(::chdir(saved.c_str()), 0); }

  TestDirectory dir;
  std::string saved;
  std::string top;    // the tree's directory in program notation
  std::string parent; // and the directory above it
};

std::string fullName(const std::string& path, APIRET& rc) {
  char buffer[CCHMAXPATH] = {};
  rc = DosQueryPathInfo(path.c_str(), FIL_QUERYFULLNAME, buffer, sizeof buffer);
  return buffer;
}

TEST_F(PathInfoTest, FullNames) {
  struct Row {
    std::string path;
    std::string expected;
  };
  const Row rows[] = {
      {top + "\\real\\dir\\file", top + "\\real\\dir\\file"},
      // The linked directory is followed; the pattern, its case and its
      // wildcards, stays as typed.
      {top + "\\link\\dir\\Sle*p?.EXE", top + "\\real\\dir\\Sle*p?.EXE"},
      // A link as the file-name part is what is meant: not followed.
      {top + "\\link", top + "\\link"},
      {top + "\\real\\dir\\lnk", top + "\\real\\dir\\lnk"},
      {top + "\\real\\.\\dir\\..\\dir\\x", top + "\\real\\dir\\x"},
      {top + "\\real\\dir\\.", top + "\\real\\dir"},
      {top + "\\real\\dir\\..", top + "\\real"},
      // A trailing backslash stays; the linked directory is followed.
      {"link\\", top + "\\real\\"},
      {"link\\dir\\", top + "\\real\\dir\\"},
      {"real\\dir\\x", top + "\\real\\dir\\x"},
      {"link\\..\\x", top + "\\x"}, // '..' is taken by name, before links are followed
      // A directory that does not exist stays as typed.
      {top + "\\none\\deeper\\x", top + "\\none\\deeper\\x"},
      {top + "\\none\\..\\x", top + "\\x"},
      {"\\", "\\"},
      {"\\..", "\\"},
      // '/' separates too, and comes back as '\'.
      {top + "/link/dir/x", top + "\\real\\dir\\x"},
  };
  for (const Row& row : rows) {
    APIRET rc = 0;
    EXPECT_EQ(fullName(row.path, rc), row.expected) << row.path;
    EXPECT_EQ(rc, NO_ERROR) << row.path;
  }
}

// Only the result must fit: a directory part longer than CCHMAXPATH that a
// link takes back is resolved as any other.
TEST_F(PathInfoTest, LongLinkNameResolvedShort) {
  const std::string name(250, 'l');
  std::filesystem::create_directory_symlink(dir.path + "/real", dir.path + "/" + name);
  APIRET rc = 0;
  EXPECT_EQ(fullName(name + "\\dir\\x", rc), top + "\\real\\dir\\x");
  EXPECT_EQ(rc, NO_ERROR);
}

// A current directory longer than PATH_MAX, which getcwd cannot give: a
// relative path fails as a result that long would, an absolute one is
// qualified as ever.
TEST_F(PathInfoTest, CurrentDirectoryPastPathMax) {
  const std::string level(200, 'd');
  int depth = 0;
  for (; depth * (level.size() + 1) <= PATH_MAX; ++depth) {
    ASSERT_EQ(::mkdir(level.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(level.c_str()), 0);
  }
  APIRET rc = 0;
  fullName("x", rc);
  EXPECT_EQ(rc, ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(fullName(top + "\\real\\x", rc), top + "\\real\\x");
  EXPECT_EQ(rc, NO_ERROR);
  // Taken down level by level: no path to the bottom fits PATH_MAX.
  for (; depth > 0; --depth) {
    ASSERT_EQ(::chdir(".."), 0);
    ASSERT_EQ(::rmdir(level.c_str()), 0);
  }
}

TEST(PathNotationTest, SlashesBecomeBackslashes) {
  std::string modulePath = "/usr/bin/sleep";
  toProgramNotation(modulePath);
  EXPECT_EQ(modulePath, "\\usr\\bin\\sleep");
}

} // namespace
