#include "match/module_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <string_view>

#include "tests/match/lead_byte_tables.h"

namespace {

using namespace std::string_view_literals;

struct PatternRow {
  std::string_view pattern;
  std::string_view name;
  int patternHasExtension;
  int result;
  int hadWildcard;
  const LeadByteTable* table = &noDoubleBytes;
};

void checkRows(std::span<const PatternRow> rows) {
  for (const auto& row : rows) {
    int hadWildcard = 7;
    EXPECT_EQ(
        matchModuleName(row.pattern, row.name, row.patternHasExtension, hadWildcard, *row.table),
        row.result)
        << "pattern '" << row.pattern << "' name '" << row.name << "'";
    EXPECT_EQ(hadWildcard, row.hadWildcard)
        << "pattern '" << row.pattern << "' name '" << row.name << "'";
  }
}

TEST(MatchModuleName, FileNameParts) {
  constexpr PatternRow rows[] = {
      {"CMD"sv, "CMD.EXE"sv, 0, 0, 0},
      {"cmd"sv, "CMD.EXE"sv, 0, 0, 0},
      {"CMD"sv, "cmd.exe"sv, 0, 0, 0}, // the suffix folds too
      {"CMD"sv, "CMD.COM"sv, 0, 0, 0},
      {"CMD"sv, "CMD"sv, 0, 0, 0},
      {"CMD"sv, "CMD.BAT"sv, 0, 1, 0},
      {"CMD"sv, "XCMD.EXE"sv, 0, 1, 0},
      {"CMD.EXE"sv, "CMD.COM"sv, 1, 1, 0}, // no extension retries
      {"CMD.EXE"sv, "CMD.EXE"sv, 1, 0, 0},
      {"CMD"sv, "CMD.EXE"sv, 1, 1, 0},
      {"C*"sv, "CMD.EXE"sv, 0, 0, 1},
      {"?MD"sv, "CMD.EXE"sv, 0, 0, 1},
      {"?MD"sv, "MD.EXE"sv, 0, 1, 1},
      {"*"sv, "CMD.EXE"sv, 0, 0, 1},
      {"*"sv, ""sv, 0, 0, 1},
      {"*.*"sv, "CMD"sv, 0, 1, 1},
      {"A.B"sv, "AXB"sv, 0, 1, 0}, // the dot matches only a dot
      {"A+B"sv, "A+B.COM"sv, 0, 0, 0},
      {"A+B"sv, "AAB"sv, 0, 1, 0},
      {"a$b^c[d]e"sv, "A$B^C[D]E.EXE"sv, 0, 0, 0},
      {"[d]"sv, "D"sv, 0, 1, 0},
      {"^"sv, "^"sv, 0, 0, 0},
      {"$"sv, "$"sv, 0, 0, 0},
      {"$"sv, ""sv, 0, 1, 0},
  };
  checkRows(rows);
}

TEST(MatchModuleName, DirectoryParts) {
  constexpr PatternRow rows[] = {
      {"C:\\OS2\\CMD"sv, "C:\\OS2\\CMD.EXE"sv, 0, 0, 0},
      {"c:\\os2\\cmd.exe"sv, "C:\\OS2\\CMD.EXE"sv, 1, 0, 0},
      {"C:\\OS2\\CMD"sv, "D:\\OS2\\CMD.EXE"sv, 0, -1, 0},
      {"C:\\OS2\\CMD"sv, "C:\\OS2\\SUB\\CMD.EXE"sv, 0, -1, 0},
      // The '?' of a directory part is an ordinary character, and the
      // wildcard of the file-name part is not reported on -1.
      {"C:\\OS?\\*.EXE"sv, "C:\\OS2\\CMD.EXE"sv, 1, -1, 0},
      {"C:\\OS?\\*.EXE"sv, "C:\\OS?\\CMD.EXE"sv, 1, 0, 1},
      // An empty file-name part tries ^$, ^\.EXE$ and ^\.COM$.
      {"C:\\OS2\\"sv, "C:\\OS2\\CMD.EXE"sv, 0, 1, 0},
      {"C:\\OS2\\"sv, "C:\\OS2\\.EXE"sv, 0, 0, 0},
      {"C:\\OS2\\"sv, "C:\\OS2\\"sv, 0, 0, 0},
      {"CMD"sv, "C:\\OS2\\CMD.EXE"sv, 0, -1, 0},
      {"C:\\OS2\\CMD"sv, "CMD.EXE"sv, 0, -1, 0},
      {"\\"sv, "\\"sv, 0, 0, 0},
  };
  checkRows(rows);
}

TEST(MatchModuleName, DoubleByteNames) {
  constexpr const LeadByteTable* sjis = &shiftJis;
  constexpr PatternRow rows[] = {
      // 0x95 0x5C is one character: the split is at the last backslash of
      // its own, and the 0x5C stays in the file-name part.
      {"C:\\\x95\x5C"sv, "C:\\\x95\x5C.EXE"sv, 0, 0, 0, sjis},
      {"C:\\\x95\x5C"sv, "C:\\\x95\x5CX"sv, 0, 1, 0, sjis},
      {"C:\\\x95\x5C*"sv, "C:\\\x95\x5C\x95\x5C"sv, 0, 0, 1, sjis},
      {"\x95\x5C"sv, "C:\\\x95\x5C"sv, 0, -1, 0, sjis},
      // Without the table the 0x5C is a separator.
      {"C:\\\x95\x5C"
       "CMD"sv,
       "C:\\\x95\x5C"
       "CMD.EXE"sv,
       0, 0, 0},
      {"\x95\x5C"
       "CMD"sv,
       "\x95\x5C"
       "CMD.EXE"sv,
       0, 0, 0, sjis},
      {"\x95\x5C"
       "CMD"sv,
       "CMD.EXE"sv, 0, -1, 0},
      {"\x95\x5C"
       "CMD"sv,
       "CMD.EXE"sv, 0, 1, 0, sjis},
      // A second byte that looks like '[', ']' or '^' (0x81 0x5B is the
      // long vowel mark) belongs to its character: the pattern matches its
      // own name, and not a name with 0x81 0x5C in its place.
      {"\x81\x5B"
       "AB"sv,
       "\x81\x5B"
       "AB.EXE"sv,
       0, 0, 0, sjis},
      {"\x81\x5B"
       "AB"sv,
       "\x81\x5C"
       "A"sv,
       0, 1, 0, sjis},
      {"\x81\x5D"sv, "\x81\x5D"sv, 0, 0, 0, sjis},
      {"\x81\x5E*"sv, "\x81\x5E.EXE"sv, 0, 0, 1, sjis},
      {"\x81\x2E"sv,
       "\x81\x5C"
       "X"sv,
       0, 1, 0, sjis},
      {"\x81\x24"sv, "\x81\x5C"sv, 0, 1, 0, sjis},
      // Second bytes are compared exactly, letters included (0x83 0x41 and
      // 0x83 0x61 are two different katakana).
      {"\x83\x41"sv, "\x83\x61"sv, 0, 1, 0, sjis},
      {"\x83\x41"sv, "\x83\x61"sv, 0, 0, 0},
      {"C:\\\x83\x41\\CMD"sv, "C:\\\x83\x61\\CMD.EXE"sv, 0, -1, 0, sjis},
      {"C:\\\x83\x41\\CMD"sv, "C:\\\x83\x61\\CMD.EXE"sv, 0, 0, 0},
      {"c:\\\x83\x41\\cmd"sv, "C:\\\x83\x41\\CMD.EXE"sv, 0, 0, 0, sjis},
      // '?' is one character, single- or double-byte.
      {"A?B"sv,
       "A\x83\x41"
       "B"sv,
       0, 0, 1, sjis},
      {"A?B"sv,
       "A\x83\x41"
       "B"sv,
       0, 1, 1},
      // A pattern that ends inside a character matches nothing: not even
      // through a retry, where its lead byte would pair with the backslash of
      // the \.EXE suffix.
      {"AB\x81"sv, "AB\x81"sv, 0, 1, 0, sjis},
      {"AB\x81"sv,
       "AB\x81\x5C"
       "XEXE"sv,
       0, 1, 0, sjis},
  };
  checkRows(rows);
}

TEST(MatchModuleName, StopsAtTheTerminator) {
  constexpr PatternRow rows[] = {
      {"A\0B"sv, "AXYZ"sv, 0, 1, 0},
      {"A\0B"sv, "A"sv, 0, 0, 0},
      {"A*"sv, "AB\0C"sv, 0, 0, 1},
  };
  checkRows(rows);
}

TEST(MatchModuleName, HadWildcardResetsOnEveryCall) {
  int hadWildcard = 0;
  EXPECT_EQ(matchModuleName("*"sv, "X"sv, 0, hadWildcard, noDoubleBytes), 0);
  EXPECT_EQ(hadWildcard, 1);
  EXPECT_EQ(matchModuleName("Y"sv, "X"sv, 0, hadWildcard, noDoubleBytes), 1);
  EXPECT_EQ(hadWildcard, 0);
}

// Any pattern of up to 259 bytes gives a result, and one that ends on a
// character boundary matches the name that is the same text.
TEST(MatchModuleName, EveryPatternMatchesItself) {
  constexpr std::string_view alphabet = "aZ*?.$+[]^\\-:\x81\x40\x5B\xE0";
  std::mt19937 random(20261222);
  for (int round = 0; round < 4000; ++round) {
    std::string pattern(random() % 260, ' ');
    for (char& c : pattern)
      c = alphabet[random() % alphabet.size()];
    for (const LeadByteTable* table : {&noDoubleBytes, &shiftJis}) {
      std::size_t p = 0;
      bool cut = false;
      while (p < pattern.size()) {
        cut = isLeadByte(static_cast<unsigned char>(pattern[p]), *table) && p + 1 == pattern.size();
        p += isLeadByte(static_cast<unsigned char>(pattern[p]), *table) ? 2 : 1;
      }
      int hadWildcard = 7;
      const int result = matchModuleName(pattern, pattern, 0, hadWildcard, *table);
      if (cut)
        EXPECT_EQ(result, 1) << pattern;
      else
        EXPECT_EQ(result, 0) << pattern;
      EXPECT_TRUE(hadWildcard == 0 || hadWildcard == 1);
      EXPECT_EQ(matchModuleName(pattern, pattern + ".EXE", 0, hadWildcard, *table), result)
          << pattern;
    }
  }
}

TEST(MatchModuleName, EveryByteValue) {
  for (const LeadByteTable* table : {&noDoubleBytes, &shiftJis}) {
    for (int byte = 1; byte < 256; ++byte) {
      const char b = static_cast<char>(byte);
      for (const std::string& pattern :
           {std::string(1, b), std::string("a") + b, std::string(1, b) + "a", std::string(259, b),
            std::string(258, 'a') + b}) {
        int hadWildcard = 7;
        for (const std::string& name : {pattern, std::string("x"), std::string(259, b)}) {
          const int result = matchModuleName(pattern, name, 0, hadWildcard, *table);
          EXPECT_TRUE(result >= -1 && result <= 1) << byte;
          EXPECT_TRUE(hadWildcard == 0 || hadWildcard == 1) << byte;
        }
      }
    }
  }
}

TEST(MatchModuleName, LongestPatterns) {
  // Every byte escaped: the expression and its longest suffix fill 2n + 8.
  const std::string dollars(259, '$');
  int hadWildcard = 0;
  EXPECT_EQ(matchModuleName(dollars, dollars + ".com", 0, hadWildcard, noDoubleBytes), 0);
  const std::string stars(259, '*');
  EXPECT_EQ(matchModuleName(stars, std::string(259, 'x'), 0, hadWildcard, noDoubleBytes), 0);
  EXPECT_EQ(hadWildcard, 1);
  std::string pattern;
  for (int i = 0; i < 12; ++i)
    pattern += "*a";
  pattern += "*b";
  // Pathological for a walk without memory: three attempts, each finishing.
  EXPECT_EQ(matchModuleName(pattern, std::string(259, 'a'), 0, hadWildcard, noDoubleBytes), 1);
  EXPECT_EQ(matchModuleName(pattern, std::string(258, 'a') + "b", 0, hadWildcard, noDoubleBytes),
            0);
}

} // namespace
