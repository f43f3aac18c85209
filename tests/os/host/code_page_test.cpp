// DosQueryCp and DosQueryDBCSEnv: the code page and lead bytes of the
// locale's character set.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/host/code_page.h"
#include "os/os2.h"

namespace {

using Ranges = std::vector<std::pair<int, int>>;

// Turns the ranges into pairs, which compare with == and print their values when an expectation
// fails.
Ranges rangesOf(std::span<const LeadByteRange> ranges) {
  Ranges result;
  for (const LeadByteRange& range : ranges)
    result.emplace_back(range.low, range.high);
  return result;
}

// The gap matters: 0xA0 to 0xDF are single bytes in Shift-JIS, so one range from 0x81 to 0xFC
// would be wrong.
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

// Returns all 16 bytes, not just the answer: the 0x7F fill shows which bytes the call left alone.
// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
std::vector<unsigned char> queryVector(std::uint32_t codePage = 0) {
  char vector[16];
  std::fill(std::begin(vector), std::end(vector), '\x7F');
  const COUNTRYCODE country{0, codePage};
  EXPECT_EQ(DosQueryDBCSEnv(sizeof vector, &country, vector), NO_ERROR);
  // Copying into unsigned char makes 0x81 compare as 129 even where plain char is signed.
  return {vector, vector + sizeof vector};
}

// Builds the whole expected buffer: for 949, the bytes 81 FE 00 00 and then twelve of 0x7F, so a
// write past the closing pair of zeros fails the comparison.
std::vector<unsigned char> padded(std::vector<unsigned char> bytes) {
  bytes.resize(16, 0x7F);
  return bytes;
}

TEST(CodePageTest, VectorOfANamedCodePage) {
  EXPECT_EQ(queryVector(932), padded({0x81, 0x9F, 0xE0, 0xFC, 0, 0}));
  EXPECT_EQ(queryVector(949), padded({0x81, 0xFE, 0, 0}));
  EXPECT_EQ(queryVector(850), padded({0, 0}));

  char vector[16] = {};
  const COUNTRYCODE unknown{0, 12345};
  EXPECT_NE(DosQueryDBCSEnv(sizeof vector, &unknown, vector), NO_ERROR);
}

} // namespace

// Text below the lowest lead byte is read alike under every code page, so
// no code page the host knows may have a lead byte below what it answers.
TEST(CodePageTest, NoKnownCodePageHasALeadByteBelowTheLowestAnswered) {
  unsigned char low = 0;
  ASSERT_EQ(PortQueryLeadByteLow(&low), NO_ERROR);
  EXPECT_EQ(PortQueryLeadByteLow(nullptr), ERROR_INVALID_PARAMETER);
  int known = 0;
  // The counter is wider than 16 bits so that it can pass 0xFFFF and end the loop.
  for (std::uint32_t codePage = 1; codePage <= 0xFFFF; ++codePage) {
    const std::optional<CodePageInfo> info = findCodePage(codePage);
    if (!info)
      continue;
    ++known;
    // A code page without lead bytes has no ranges: it counts as known but compares nothing.
    for (const LeadByteRange& range : info->leadRanges)
      EXPECT_GE(range.low, low) << codePage;
  }
  // Without this the test would pass with nothing compared if findCodePage knew no code page.
  EXPECT_GT(known, 10);
}
