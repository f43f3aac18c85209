// DosQueryPathInfo with FIL_QUERYFULLNAME on the real file system, and the
// translation between program notation and Linux paths.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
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

TEST(PathNotationTest, BackslashesOfTheirOwnBecomeSlashes) {
  constexpr LeadByteRange shiftJis[] = {{0x81, 0x9F}, {0xE0, 0xFC}};
  struct Row {
    std::string path;
    bool doubleByte;
    std::string expected;
  };
  const Row rows[] = {
      {"\\usr\\bin\\sleep", false, "/usr/bin/sleep"},
      {"\\usr\\bin\\sleep", true, "/usr/bin/sleep"},
      // 0x95 0x5C is one Shift-JIS character: its second byte is no separator.
      {"\\\x95\x5C\\x", true, "/\x95\x5C/x"},
      {"\\\x95\x5C\\x", false, "/\x95//x"},
      {"\\\x95", true, "/\x95"}, // a lead byte at the end
      {"\xE0\\\\", true, "\xE0\\/"},
      {"\xA0\\", true, "\xA0/"}, // 0xA0 opens no character in Shift-JIS
  };
  for (const Row& row : rows) {
    std::string path = row.path;
    toHostNotation(path, row.doubleByte ? std::span<const LeadByteRange>(shiftJis)
                                        : std::span<const LeadByteRange>());
    EXPECT_EQ(path, row.expected) << row.path;
  }
  std::string modulePath = "/usr/bin/sleep";
  toProgramNotation(modulePath);
  EXPECT_EQ(modulePath, "\\usr\\bin\\sleep");
}

} // namespace
