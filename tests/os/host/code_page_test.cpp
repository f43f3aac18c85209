// DosQueryCp and DosQueryDBCSEnv: the code page and lead bytes of the
// locale's character set.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "os/host/code_page.h"
#include "os/os2.h"
#include "tests/support/host_support.h"
#include "tests/support/test_directory.h"

namespace {

using Ranges = std::vector<std::pair<int, int>>;

Ranges rangesOf(std::span<const LeadByteRange> ranges) {
  Ranges result;
  for (const LeadByteRange& range : ranges)
    result.emplace_back(range.low, range.high);
  return result;
}

const Ranges shiftJis = {{0x81, 0x9F}, {0xE0, 0xFC}};
const Ranges fullHigh = {{0x81, 0xFE}};

TEST(CodePageTest, CharacterSetsMapToCodePages) {
  struct Row {
    std::string_view charset;
    std::uint32_t codePage;
    Ranges ranges;
  };
  const Row rows[] = {
      {"SHIFT_JIS", 932, shiftJis},
      {"sjis", 932, shiftJis},
      {"CP932", 932, shiftJis},
      {"WINDOWS-31J", 932, shiftJis},
      {"GBK", 936, fullHigh},
      {"CP936", 936, fullHigh},
      {"BIG5", 950, fullHigh},
      {"Big5-HKSCS", 950, fullHigh},
      {"CP950", 950, fullHigh},
      {"UHC", 949, fullHigh},
      {"CP949", 949, fullHigh},
      {"GB18030", 1392, fullHigh},
      {"IBM437", 437, {}},
      {"CP437", 437, {}},
      {"IBM850", 850, {}},
      {"cp850", 850, {}},
      {"IBM852", 852, {}},
      {"IBM857", 857, {}},
      {"IBM860", 860, {}},
      {"IBM861", 861, {}},
      {"IBM863", 863, {}},
      {"IBM865", 865, {}},
      {"UTF-8", 1208, {}},
      {"utf8", 1208, {}},
      {"ANSI_X3.4-1968", 367, {}},
      {"ISO-8859-1", 819, {}},
      {"CP1252", 1252, {}},
      // Unknown sets, and near misses of known names, are single-byte.
      {"EUC-JP", 367, {}},
      {"KOI8-R", 367, {}},
      {"SJIS2", 367, {}},
      {"GB", 367, {}},
      {"", 367, {}},
  };
  for (const Row& row : rows) {
    const CodePageInfo info = codePageOfCharset(row.charset);
    EXPECT_EQ(info.codePage, row.codePage) << row.charset;
    EXPECT_EQ(rangesOf(info.leadRanges), row.ranges) << row.charset;
  }
}

// LocaleScope: LC_CTYPE set to a locale while it lives, "C" afterwards.
struct LocaleScope {
  explicit LocaleScope(const char* name) : active(std::setlocale(LC_CTYPE, name) != nullptr) {}
  ~LocaleScope() { std::setlocale(LC_CTYPE, "C"); }
  bool active;
};

std::uint32_t queryCodePage() {
  std::uint32_t codePages[3] = {};
  std::uint32_t count = 0;
  EXPECT_EQ(DosQueryCp(sizeof codePages, codePages, &count), NO_ERROR);
  EXPECT_EQ(count, sizeof codePages[0]); // one code page; the count is in bytes
  return codePages[0];
}

std::vector<unsigned char> queryVector(std::uint32_t codePage = 0) {
  char vector[16];
  std::fill(std::begin(vector), std::end(vector), '\x7F');
  const COUNTRYCODE country{0, codePage};
  EXPECT_EQ(DosQueryDBCSEnv(sizeof vector, &country, vector), NO_ERROR);
  return {vector, vector + sizeof vector};
}

std::vector<unsigned char> padded(std::vector<unsigned char> bytes) {
  bytes.resize(16, 0x7F);
  return bytes;
}

TEST(CodePageTest, FollowsTheLocale) {
  {
    const LocaleScope locale("C");
    EXPECT_EQ(queryCodePage(), 367u);
    EXPECT_EQ(queryVector(), padded({0, 0}));
  }
  const LocaleScope locale("C.UTF-8");
  if (!locale.active)
    GTEST_SKIP() << "no C.UTF-8 locale";
  EXPECT_EQ(queryCodePage(), 1208u);
  EXPECT_EQ(queryVector(), padded({0, 0}));
}

// A Shift-JIS locale compiled for the test, where localedef can build one.
TEST(CodePageTest, ShiftJisLocaleHasLeadBytesAndPathsKeepThem) {
  TestDirectory dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string command =
      "localedef -f SHIFT_JIS -i ja_JP " + dir.path + "/ja_JP.SJIS >/dev/null 2>&1";
  if (std::system(command.c_str()) == -1 || !std::filesystem::exists(dir.path + "/ja_JP.SJIS"))
    GTEST_SKIP() << "localedef cannot build ja_JP.SJIS here";
  ::setenv("LOCPATH", dir.path.c_str(), 1);
  {
    const LocaleScope locale("ja_JP.SJIS");
    ::unsetenv("LOCPATH");
    ASSERT_TRUE(locale.active);
    EXPECT_EQ(queryCodePage(), 932u);
    EXPECT_EQ(queryVector(), padded({0x81, 0x9F, 0xE0, 0xFC, 0, 0}));

    // 0x95 0x5C is one character; its second byte separates nothing.
    const std::string name = dir.path + "/\x95\x5C";
    std::filesystem::create_directory(name);
    const std::string path = programNotation(name) + "\\x*";
    char buffer[CCHMAXPATH] = {};
    EXPECT_EQ(DosQueryPathInfo(path.c_str(), FIL_QUERYFULLNAME, buffer, sizeof buffer), NO_ERROR);
    EXPECT_EQ(std::string(buffer), path);
  }
  ::unsetenv("LOCPATH");
}

TEST(CodePageTest, VectorOfANamedCodePageAndItsLimits) {
  EXPECT_EQ(queryVector(932), padded({0x81, 0x9F, 0xE0, 0xFC, 0, 0}));
  EXPECT_EQ(queryVector(949), padded({0x81, 0xFE, 0, 0}));
  EXPECT_EQ(queryVector(850), padded({0, 0}));

  char vector[16] = {};
  const COUNTRYCODE sjis{0, 932};
  EXPECT_EQ(DosQueryDBCSEnv(6, &sjis, vector), NO_ERROR); // two pairs and the terminator
  EXPECT_EQ(DosQueryDBCSEnv(5, &sjis, vector), ERROR_BUFFER_OVERFLOW);
  const COUNTRYCODE unknown{0, 12345};
  EXPECT_NE(DosQueryDBCSEnv(sizeof vector, &unknown, vector), NO_ERROR);

  std::uint32_t codePage = 0;
  std::uint32_t count = 99;
  EXPECT_EQ(DosQueryCp(sizeof codePage, &codePage, &count), NO_ERROR);
  EXPECT_EQ(DosQueryCp(sizeof codePage - 1, &codePage, &count), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(count, 0u);
}

} // namespace
