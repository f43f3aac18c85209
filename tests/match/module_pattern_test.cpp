#include "match/module_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <string_view>

#include "tests/match/fnmatch_oracle.h"
#include "tests/match/lead_byte_tables.h"

namespace {

using namespace std::string_view_literals;

constexpr ModuleMatch matches = ModuleMatch::Matches;
constexpr ModuleMatch nameDiffers = ModuleMatch::NameDiffers;
constexpr ModuleMatch directoryDiffers = ModuleMatch::DirectoryDiffers;

// moduleMatch: matchModuleName's answer, which must not be a lack of memory.
ModuleMatch moduleMatch(std::string_view pattern, std::string_view name, bool patternHasExtension,
                        bool& hadWildcard, const LeadByteTable& table) {
  ModuleMatch match = ModuleMatch::DirectoryDiffers;
  EXPECT_EQ(matchModuleName(pattern, name, patternHasExtension, hadWildcard, table, match),
            Result::Ok);
  return match;
}

struct PatternRow {
  std::string_view pattern;
  std::string_view name;
  bool patternHasExtension = false;
  ModuleMatch result;
  bool hadWildcard = false;
  const LeadByteTable* table = &noDoubleBytes;
};

void checkRows(std::span<const PatternRow> rows) {
  for (const auto& row : rows) {
    bool hadWildcard = !row.hadWildcard;
    EXPECT_EQ(moduleMatch(row.pattern, row.name, row.patternHasExtension, hadWildcard, *row.table),
              row.result)
        << "pattern '" << row.pattern << "' name '" << row.name << "'";
    EXPECT_EQ(hadWildcard, row.hadWildcard)
        << "pattern '" << row.pattern << "' name '" << row.name << "'";
  }
}

TEST(MatchModuleName, FileNameParts) {
  constexpr PatternRow rows[] = {
      {.pattern = "CMD"sv, .name = "CMD.EXE"sv, .result = matches},
      {.pattern = "cmd"sv, .name = "CMD.EXE"sv, .result = matches},
      {.pattern = "CMD"sv, .name = "cmd.exe"sv, .result = matches}, // the suffix folds too
      {.pattern = "CMD"sv, .name = "CMD.COM"sv, .result = matches},
      {.pattern = "CMD"sv, .name = "CMD"sv, .result = matches},
      {.pattern = "CMD"sv, .name = "CMD.BAT"sv, .result = nameDiffers},
      // Lengths between the name's and the name's with an extension.
      {.pattern = "CMD"sv, .name = "CMD.EX"sv, .result = nameDiffers},
      {.pattern = "CMD"sv, .name = "CMD.EXE."sv, .result = nameDiffers},
      {.pattern = "CMD.EXE"sv, .name = "cmd.exe"sv, .patternHasExtension = true, .result = matches},
      {.pattern = "CMD"sv, .name = "XCMD.EXE"sv, .result = nameDiffers},
      {.pattern = "CMD.EXE"sv,
       .name = "CMD.COM"sv,
       .patternHasExtension = true,
       .result = nameDiffers}, // no extension retries
      {.pattern = "CMD.EXE"sv, .name = "CMD.EXE"sv, .patternHasExtension = true, .result = matches},
      {.pattern = "CMD"sv, .name = "CMD.EXE"sv, .patternHasExtension = true, .result = nameDiffers},
      {.pattern = "C*"sv, .name = "CMD.EXE"sv, .result = matches, .hadWildcard = true},
      {.pattern = "?MD"sv, .name = "CMD.EXE"sv, .result = matches, .hadWildcard = true},
      {.pattern = "?MD"sv, .name = "MD.EXE"sv, .result = nameDiffers, .hadWildcard = true},
      {.pattern = "*"sv, .name = "CMD.EXE"sv, .result = matches, .hadWildcard = true},
      {.pattern = "*"sv, .name = ""sv, .result = matches, .hadWildcard = true},
      {.pattern = "*.*"sv, .name = "CMD"sv, .result = nameDiffers, .hadWildcard = true},
      {.pattern = "A.B"sv, .name = "AXB"sv, .result = nameDiffers}, // the dot matches only a dot
      {.pattern = "A+B"sv, .name = "A+B.COM"sv, .result = matches},
      {.pattern = "A+B"sv, .name = "AAB"sv, .result = nameDiffers},
      {.pattern = "a$b^c[d]e"sv, .name = "A$B^C[D]E.EXE"sv, .result = matches},
      {.pattern = "[d]"sv, .name = "D"sv, .result = nameDiffers},
      {.pattern = "^"sv, .name = "^"sv, .result = matches},
      {.pattern = "$"sv, .name = "$"sv, .result = matches},
      {.pattern = "$"sv, .name = ""sv, .result = nameDiffers},
  };
  checkRows(rows);
}

TEST(MatchModuleName, DirectoryParts) {
  constexpr PatternRow rows[] = {
      {.pattern = "C:\\OS2\\CMD"sv, .name = "C:\\OS2\\CMD.EXE"sv, .result = matches},
      {.pattern = "c:\\os2\\cmd.exe"sv,
       .name = "C:\\OS2\\CMD.EXE"sv,
       .patternHasExtension = true,
       .result = matches},
      {.pattern = "C:\\OS2\\CMD"sv, .name = "D:\\OS2\\CMD.EXE"sv, .result = directoryDiffers},
      {.pattern = "C:\\OS2\\CMD"sv, .name = "C:\\OS2\\SUB\\CMD.EXE"sv, .result = directoryDiffers},
      // The '?' of a directory part is an ordinary character, and the
      // wildcard of the file-name part is not reported on -1.
      {.pattern = "C:\\OS?\\*.EXE"sv,
       .name = "C:\\OS2\\CMD.EXE"sv,
       .patternHasExtension = true,
       .result = directoryDiffers},
      {.pattern = "C:\\OS?\\*.EXE"sv,
       .name = "C:\\OS?\\CMD.EXE"sv,
       .patternHasExtension = true,
       .result = matches,
       .hadWildcard = true},
      // An empty file-name part tries ^$, ^\.EXE$ and ^\.COM$.
      {.pattern = "C:\\OS2\\"sv, .name = "C:\\OS2\\CMD.EXE"sv, .result = nameDiffers},
      {.pattern = "C:\\OS2\\"sv, .name = "C:\\OS2\\.EXE"sv, .result = matches},
      {.pattern = "C:\\OS2\\"sv, .name = "C:\\OS2\\"sv, .result = matches},
      {.pattern = "CMD"sv, .name = "C:\\OS2\\CMD.EXE"sv, .result = directoryDiffers},
      {.pattern = "C:\\OS2\\CMD"sv, .name = "CMD.EXE"sv, .result = directoryDiffers},
      {.pattern = "\\"sv, .name = "\\"sv, .result = matches},
  };
  checkRows(rows);
}

TEST(MatchModuleName, DoubleByteNames) {
  constexpr const LeadByteTable* sjis = &shiftJis;
  constexpr PatternRow rows[] = {
      // 0x95 0x5C is one character: the split is at the last backslash of
      // its own, and the 0x5C stays in the file-name part.
      {.pattern = "C:\\\x95\x5C"sv, .name = "C:\\\x95\x5C.EXE"sv, .result = matches, .table = sjis},
      {.pattern = "C:\\\x95\x5C"sv,
       .name = "C:\\\x95\x5CX"sv,
       .result = nameDiffers,
       .table = sjis},
      {.pattern = "C:\\\x95\x5C*"sv,
       .name = "C:\\\x95\x5C\x95\x5C"sv,
       .result = matches,
       .hadWildcard = true,
       .table = sjis},
      {.pattern = "\x95\x5C"sv,
       .name = "C:\\\x95\x5C"sv,
       .result = directoryDiffers,
       .table = sjis},
      // Without the table the 0x5C is a separator.
      {.pattern = "C:\\\x95\x5C"
                  "CMD"sv,
       .name = "C:\\\x95\x5C"
               "CMD.EXE"sv,
       .result = matches},
      {.pattern = "\x95\x5C"
                  "CMD"sv,
       .name = "\x95\x5C"
               "CMD.EXE"sv,
       .result = matches,
       .table = sjis},
      {.pattern = "\x95\x5C"
                  "CMD"sv,
       .name = "CMD.EXE"sv,
       .result = directoryDiffers},
      {.pattern = "\x95\x5C"
                  "CMD"sv,
       .name = "CMD.EXE"sv,
       .result = nameDiffers,
       .table = sjis},
      // A second byte that looks like '[', ']' or '^' (0x81 0x5B is the
      // long vowel mark) belongs to its character: the pattern matches its
      // own name, and not a name with 0x81 0x5C in its place.
      {.pattern = "\x81\x5B"
                  "AB"sv,
       .name = "\x81\x5B"
               "AB.EXE"sv,
       .result = matches,
       .table = sjis},
      {.pattern = "\x81\x5B"
                  "AB"sv,
       .name = "\x81\x5C"
               "A"sv,
       .result = nameDiffers,
       .table = sjis},
      {.pattern = "\x81\x5D"sv, .name = "\x81\x5D"sv, .result = matches, .table = sjis},
      {.pattern = "\x81\x5E*"sv,
       .name = "\x81\x5E.EXE"sv,
       .result = matches,
       .hadWildcard = true,
       .table = sjis},
      {.pattern = "\x81\x2E"sv,
       .name = "\x81\x5C"
               "X"sv,
       .result = nameDiffers,
       .table = sjis},
      {.pattern = "\x81\x24"sv, .name = "\x81\x5C"sv, .result = nameDiffers, .table = sjis},
      // Second bytes are compared exactly, letters included (0x83 0x41 and
      // 0x83 0x61 are two different katakana).
      {.pattern = "\x83\x41"sv, .name = "\x83\x61"sv, .result = nameDiffers, .table = sjis},
      {.pattern = "\x83\x41"sv, .name = "\x83\x61"sv, .result = matches},
      {.pattern = "C:\\\x83\x41\\CMD"sv,
       .name = "C:\\\x83\x61\\CMD.EXE"sv,
       .result = directoryDiffers,
       .table = sjis},
      {.pattern = "C:\\\x83\x41\\CMD"sv, .name = "C:\\\x83\x61\\CMD.EXE"sv, .result = matches},
      {.pattern = "c:\\\x83\x41\\cmd"sv,
       .name = "C:\\\x83\x41\\CMD.EXE"sv,
       .result = matches,
       .table = sjis},
      // '?' is one character, single- or double-byte.
      {.pattern = "A?B"sv,
       .name = "A\x83\x41"
               "B"sv,
       .result = matches,
       .hadWildcard = true,
       .table = sjis},
      {.pattern = "A?B"sv,
       .name = "A\x83\x41"
               "B"sv,
       .result = nameDiffers,
       .hadWildcard = true},
      // A pattern that ends inside a character matches nothing: not even
      // through a retry, where its lead byte would pair with the backslash of
      // the \.EXE suffix.
      {.pattern = "AB\x81"sv, .name = "AB\x81"sv, .result = nameDiffers, .table = sjis},
      {.pattern = "AB\x81"sv,
       .name = "AB\x81\x5C"
               "XEXE"sv,
       .result = nameDiffers,
       .table = sjis},
  };
  checkRows(rows);
}

TEST(MatchModuleName, StopsAtTheTerminator) {
  constexpr PatternRow rows[] = {
      {.pattern = "A\0B"sv, .name = "AXYZ"sv, .result = nameDiffers},
      {.pattern = "A\0B"sv, .name = "A"sv, .result = matches},
      {.pattern = "A*"sv, .name = "AB\0C"sv, .result = matches, .hadWildcard = true},
  };
  checkRows(rows);
}

TEST(MatchModuleName, HadWildcardResetsOnEveryCall) {
  bool hadWildcard = false;
  EXPECT_EQ(moduleMatch("*"sv, "X"sv, false, hadWildcard, noDoubleBytes), matches);
  EXPECT_TRUE(hadWildcard);
  EXPECT_EQ(moduleMatch("Y"sv, "X"sv, false, hadWildcard, noDoubleBytes), nameDiffers);
  EXPECT_FALSE(hadWildcard);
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
      bool hadWildcard = false;
      const ModuleMatch result = moduleMatch(pattern, pattern, false, hadWildcard, *table);
      EXPECT_EQ(result, cut ? nameDiffers : matches) << pattern;
      EXPECT_EQ(moduleMatch(pattern, pattern + ".EXE", false, hadWildcard, *table), result)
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
        bool hadWildcard = false;
        for (const std::string& name : {pattern, std::string("x"), std::string(259, b)}) {
          const ModuleMatch result = moduleMatch(pattern, name, false, hadWildcard, *table);
          EXPECT_TRUE(result == matches || result == nameDiffers || result == directoryDiffers)
              << byte;
          // A wildcard is reported only past the directory check.
          if (result == directoryDiffers) {
            EXPECT_FALSE(hadWildcard) << byte;
          }
        }
      }
    }
  }
}

TEST(MatchModuleName, LongestPatterns) {
  // Every byte escaped: the expression and its longest suffix fill 2n + 8.
  const std::string dollars(259, '$');
  bool hadWildcard = false;
  EXPECT_EQ(moduleMatch(dollars, dollars + ".com", false, hadWildcard, noDoubleBytes), matches);
  const std::string stars(259, '*');
  EXPECT_EQ(moduleMatch(stars, std::string(259, 'x'), false, hadWildcard, noDoubleBytes), matches);
  EXPECT_TRUE(hadWildcard);
  std::string pattern;
  for (int i = 0; i < 12; ++i)
    pattern += "*a";
  pattern += "*b";
  // Pathological for a walk without memory: three attempts, each finishing.
  EXPECT_EQ(moduleMatch(pattern, std::string(259, 'a'), false, hadWildcard, noDoubleBytes),
            nameDiffers);
  EXPECT_EQ(moduleMatch(pattern, std::string(258, 'a') + "b", false, hadWildcard, noDoubleBytes),
            matches);
}

// A pattern compiled once for a whole table matches every name as a pattern
// compiled for that name alone does, in any order of names.
TEST(MatchModuleName, OnePatternCompiledForManyNames) {
  const std::string_view patterns[] = {"CMD"sv,   "c*"sv,      "?MD.EXE"sv, "*"sv,   "C:\\OS2\\*"sv,
                                       "a*b*c"sv, "\x95\\*"sv, "x\\"sv,     "*??"sv, "caf?"sv};
  const std::string_view names[] = {
      "CMD.EXE"sv,     "cmd"sv,          "XCMD.COM"sv,     ""sv,    "C:\\OS2\\PM.EXE"sv,
      "aXbYc.exe"sv,   "\x95\\Z"sv,      "x\\y"sv,         "abc"sv, "CMD.BAT"sv,
      "caf\xC3\xA9"sv, "\xE2\x82\xAC"sv, "a\xE2\x82\xAC"sv};
  // Under UTF-8 the walk memory also keeps where characters end, which each
  // name must find cleared.
  for (const LeadByteTable* table : {&noDoubleBytes, &shiftJis, &utf8Characters}) {
    for (const std::string_view pattern : patterns) {
      for (const bool hasExtension : {false, true}) {
        ModulePattern compiled;
        ASSERT_EQ(compileModulePattern(pattern, hasExtension, *table, compiled), Result::Ok);
        for (int round = 0; round < 2; ++round) {
          for (const std::string_view name : names) {
            bool once = false;
            bool fresh = false;
            ModuleMatch match = ModuleMatch::DirectoryDiffers;
            ASSERT_EQ(matchCompiledModuleName(compiled, name, once, *table, match), Result::Ok);
            EXPECT_EQ(match, moduleMatch(pattern, name, hasExtension, fresh, *table))
                << "pattern '" << pattern << "' name '" << name << "'";
            EXPECT_EQ(once, fresh) << "pattern '" << pattern << "' name '" << name << "'";
          }
        }
      }
    }
  }
}

} // namespace

namespace {

constexpr const LeadByteTable* utf8 = &utf8Characters;

// Under code page 1208 '?' is one UTF-8 character: é is two bytes, € three,
// 😀 four. A byte that is no part of a valid character is one. '*', the
// literal parts and the ASCII-only case folding are those of every code page.
TEST(MatchModuleName, QuestionMarkIsOneUtf8Character) {
  constexpr PatternRow rows[] = {
      {.pattern = "caf?"sv,
       .name = "caf\xC3\xA9"sv,
       .result = matches,
       .hadWildcard = true,
       .table = utf8},
      {.pattern = "caf??"sv,
       .name = "caf\xC3\xA9"sv,
       .result = nameDiffers,
       .hadWildcard = true,
       .table = utf8},
      // Without UTF-8 every byte is a character.
      {.pattern = "caf?"sv, .name = "caf\xC3\xA9"sv, .result = nameDiffers, .hadWildcard = true},
      {.pattern = "caf??"sv, .name = "caf\xC3\xA9"sv, .result = matches, .hadWildcard = true},
      {.pattern = "?"sv,
       .name = "\xE2\x82\xAC"sv,
       .result = matches,
       .hadWildcard = true,
       .table = utf8},
      {.pattern = "?"sv,
       .name = "\xF0\x9F\x98\x80"sv,
       .result = matches,
       .hadWildcard = true,
       .table = utf8},
      {.pattern = "??"sv,
       .name = "\xF0\x9F\x98\x80"sv,
       .result = nameDiffers,
       .hadWildcard = true,
       .table = utf8},
      // '*' never stops inside a character, so no '?' after it counts the
      // rest of one as a character.
      {.pattern = "*??"sv,
       .name = "\xE2\x82\xAC"sv,
       .result = nameDiffers,
       .hadWildcard = true,
       .table = utf8},
      {.pattern = "*?"sv,
       .name = "\xE2\x82\xAC"sv,
       .result = matches,
       .hadWildcard = true,
       .table = utf8},
      {.pattern = "a*?b"sv,
       .name = "a\xC3\xA9\xE2\x82\xAC"
               "b"sv,
       .result = matches,
       .hadWildcard = true,
       .table = utf8},
      {.pattern = "?*?*?"sv,
       .name = "\xC3\xA9\xC3\xA9"sv,
       .result = nameDiffers,
       .hadWildcard = true,
       .table = utf8},
      // Invalid bytes count one each: a stray continuation byte, a lead
      // byte without its continuation, an overlong form, a surrogate, a
      // code point above U+10FFFF.
      {.pattern = "a?b"sv,
       .name = "a\x80"
               "b"sv,
       .result = matches,
       .hadWildcard = true,
       .table = utf8},
      {.pattern = "a?b"sv,
       .name = "a\xC3"
               "b"sv,
       .result = matches,
       .hadWildcard = true,
       .table = utf8},
      {.pattern = "??"sv,
       .name = "\xC0\x80"sv,
       .result = matches,
       .hadWildcard = true,
       .table = utf8},
      {.pattern = "???"sv,
       .name = "\xED\xA0\x80"sv,
       .result = matches,
       .hadWildcard = true,
       .table = utf8},
      {.pattern = "????"sv,
       .name = "\xF4\x90\x80\x80"sv,
       .result = matches,
       .hadWildcard = true,
       .table = utf8},
      {.pattern = "??"sv,
       .name = "\xE2\x82"sv,
       .result = matches,
       .hadWildcard = true,
       .table = utf8},
      {.pattern = "??"sv,
       .name = "\xC3\xA9\xFF"sv,
       .result = matches,
       .hadWildcard = true,
       .table = utf8},
      // Literal parts and case: é is é, not É; ASCII letters fold.
      {.pattern = "CAF\xC3\xA9"sv, .name = "caf\xC3\xA9"sv, .result = matches, .table = utf8},
      {.pattern = "caf\xC3\x89"sv, .name = "caf\xC3\xA9"sv, .result = nameDiffers, .table = utf8},
      {.pattern = "caf?"sv,
       .name = "CAF\xC3\xA9.exe"sv,
       .result = matches,
       .hadWildcard = true,
       .table = utf8},
      {.pattern = "\xC3\xA9*"sv,
       .name = "\xC3\xA9t\xC3\xA9"sv,
       .result = matches,
       .hadWildcard = true,
       .table = utf8},
      // A directory part still splits at the last backslash.
      {.pattern = "\\usr\\caf?"sv,
       .name = "\\usr\\caf\xC3\xA9"sv,
       .result = matches,
       .hadWildcard = true,
       .table = utf8},
  };
  checkRows(rows);
}

// moduleMatchesUtf8: quelp's answer under code page 1208.
bool moduleMatchesUtf8(const std::string& pattern, const std::string& name, bool hasExtension) {
  bool hadWildcard = false;
  return moduleMatch(pattern, name, hasExtension, hadWildcard, utf8Characters) == matches;
}

// The rows above and random texts over a UTF-8 alphabet, held against glibc's
// fnmatch in C.UTF-8 (tests/match/fnmatch_oracle.h lists where they differ).
TEST(MatchModuleName, AgreesWithFnmatchUnderUtf8) {
  ASSERT_TRUE(fnmatchHasUtf8Locale());
  struct OracleRow {
    std::string_view pattern;
    std::string_view name;
  };
  constexpr OracleRow rows[] = {
      {"caf?"sv, "caf\xC3\xA9"sv},
      {"caf??"sv, "caf\xC3\xA9"sv},
      {"*??"sv, "\xE2\x82\xAC"sv},
      {"?"sv, "\xF0\x9F\x98\x80"sv},
      {"?.?"sv, "\xC3\xA9.x"sv},
      {"[?]"sv, "[\xC3\xA9]"sv},
      {"a*b"sv, "a\xC3\xA9"
                "b"sv},
      {"*\xC3\xA9"sv, "x\xC3\xA9"sv},
      {"?+?"sv, "\xC3\xA9+a"sv},
  };
  std::string why;
  for (const auto& row : rows) {
    const std::string pattern(row.pattern);
    const std::string name(row.name);
    EXPECT_TRUE(fnmatchAllows(askFnmatch(pattern, name, false),
                              moduleMatchesUtf8(pattern, name, false), why))
        << why << ": pattern '" << pattern << "' name '" << name << "'";
  }
  const std::string_view pieces[] = {"a",
                                     "B",
                                     "*",
                                     "?",
                                     ".",
                                     "[",
                                     "$",
                                     "+",
                                     "^",
                                     "\xC3\xA9",
                                     "\xE2\x82\xAC",
                                     "\xF0\x9F\x98\x80",
                                     "\xC3\x89",
                                     "EXE",
                                     "\x80",
                                     "\xC3"};
  std::mt19937 random(20261225);
  const auto text = [&](std::size_t most, bool wildcards) {
    std::string made;
    for (std::size_t n = random() % (most + 1); n > 0; --n) {
      const std::string_view piece = pieces[random() % std::size(pieces)];
      if (!wildcards && (piece == "*" || piece == "?"))
        continue;
      made += piece;
    }
    return made;
  };
  int asked = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string pattern = text(6, true);
    const std::string name = round % 2 == 0 ? text(6, false) : pattern;
    const bool hasExtension = round % 3 == 0;
    const FnmatchVerdict verdict = askFnmatch(pattern, name, hasExtension);
    asked += verdict.asked ? 1 : 0;
    ASSERT_TRUE(fnmatchAllows(verdict, moduleMatchesUtf8(pattern, name, hasExtension), why))
        << why << ": pattern '" << pattern << "' name '" << name << "' extension " << hasExtension;
  }
  EXPECT_GT(asked, 5000); // most texts are valid UTF-8 and reach the oracle
}

} // namespace
