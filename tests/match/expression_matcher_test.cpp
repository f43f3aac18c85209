#include "match/expression_matcher.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "tests/match/lead_byte_tables.h"
#include "tests/match/reference_matcher.h"

namespace {

using namespace std::string_view_literals;

constexpr int noMatch = -1;
constexpr LetterCase exact = LetterCase::Exact;
constexpr LetterCase folded = LetterCase::Folded;
constexpr ExpressionForm literal = ExpressionForm::Literal;
constexpr const LeadByteTable* sjis = &shiftJis;
constexpr const LeadByteTable* utf8 = &utf8Characters;

struct MatchRow {
  std::string_view expression;
  std::string_view subject; // its end is the subject end
  std::int32_t offset;      // noMatch: no match
  std::int32_t length = 0;
  LetterCase letterCase = folded;
  ExpressionForm form = ExpressionForm::Compiled;
  const LeadByteTable* table = &noDoubleBytes;
};

void checkRows(std::span<const MatchRow> rows) {
  for (const auto& row : rows) {
    const std::string context = "expression '" + std::string(row.expression) + "' subject '" +
                                std::string(row.subject) + "' fold " +
                                std::to_string(row.letterCase == folded);
    MatchResult result{-7, -7};
    bool matched = true;
    EXPECT_NE(matchExpression(row.subject, row.expression, &result, row.form, row.letterCase,
                              *row.table, matched),
              Result::NoMemory)
        << context;
    if (row.offset == noMatch) {
      EXPECT_FALSE(matched) << context;
      EXPECT_EQ(result.offset, 0) << context;
      EXPECT_EQ(result.length, 0) << context;
    } else {
      EXPECT_TRUE(matched) << context;
      EXPECT_EQ(result.offset, row.offset) << context;
      EXPECT_EQ(result.length, row.length) << context;
    }
    bool matchedWithout = !matched;
    static_cast<void>(matchExpression(row.subject, row.expression, nullptr, row.form,
                                      row.letterCase, *row.table, matchedWithout));
    EXPECT_EQ(matchedWithout, matched) << context << " without a result pair";
  }
}

TEST(MatchExpression, AnchorsAndSearch) {
  constexpr MatchRow rows[] = {
      {.expression = "^CMD\\.EXE$"sv, .subject = "cmd.exe"sv, .offset = 0, .length = 7},
      {.expression = "^CMD\\.EXE$"sv,
       .subject = "cmd.exe"sv,
       .offset = noMatch,
       .letterCase = exact},
      {.expression = ""sv, .subject = "abc"sv, .offset = 0, .length = 0},
      {.expression = ""sv, .subject = ""sv, .offset = 0, .length = 0},
      {.expression = "$"sv, .subject = "abc"sv, .offset = 0, .length = 0},
      {.expression = "$"sv, .subject = ""sv, .offset = 0, .length = 0},
      {.expression = "^$"sv, .subject = ""sv, .offset = 0, .length = 0},
      {.expression = "^$"sv, .subject = "a"sv, .offset = noMatch},
      {.expression = "a$"sv, .subject = "xa"sv, .offset = 1, .length = 1},
      {.expression = "a$"sv, .subject = "aba"sv, .offset = 2, .length = 1},
      // The search resumes after the failed occurrence, so the overlapping
      // one at offset 1 is never tried.
      {.expression = "aa$"sv, .subject = "aaa"sv, .offset = noMatch},
      {.expression = "ab$"sv, .subject = "abab"sv, .offset = 2, .length = 2},
      {.expression = "ab.$"sv, .subject = "abcabd"sv, .offset = 3, .length = 3},
      {.expression = "x.*y"sv,
       .subject = "axxyzy"sv,
       .offset = 1,
       .length = 5}, // '.*' takes the longest length that lets the rest match
      {.expression = "b"sv, .subject = "abc"sv, .offset = 1, .length = 1},
      {.expression = "c"sv, .subject = "ab"sv, .offset = noMatch},
  };
  checkRows(rows);
}

TEST(MatchExpression, Repeats) {
  constexpr MatchRow rows[] = {
      {.expression = "a*b"sv, .subject = "xaab"sv, .offset = 1, .length = 3},
      {.expression = "b+"sv, .subject = "abbb"sv, .offset = 1, .length = 3},
      {.expression = "a+"sv, .subject = "xaay"sv, .offset = 1, .length = 2},
      {.expression = "a*"sv,
       .subject = "xaay"sv,
       .offset = 0,
       .length = 0}, // a '*' class matches empty at the first position
      {.expression = "[a]+b"sv, .subject = "aaxab"sv, .offset = 3, .length = 2},
      {.expression = "^ab*$"sv, .subject = "a"sv, .offset = 0, .length = 1},
      {.expression = "^ab*$"sv, .subject = "abbb"sv, .offset = 0, .length = 4},
      {.expression = "[a]*$"sv, .subject = "xyz"sv, .offset = 3, .length = 0},
      {.expression = "[a]*"sv, .subject = ""sv, .offset = 0, .length = 0},
      {.expression = "^.*$"sv, .subject = ""sv, .offset = 0, .length = 0},
      {.expression = "^.+$"sv, .subject = ""sv, .offset = noMatch},
      {.expression = "^a.+b$"sv, .subject = "axyb"sv, .offset = 0, .length = 4},
      {.expression = "^.*a.*b$"sv, .subject = "xxaxxbxb"sv, .offset = 0, .length = 8},
  };
  checkRows(rows);
}

TEST(MatchExpression, Classes) {
  constexpr MatchRow rows[] = {
      {.expression = "[a]"sv, .subject = "xaay"sv, .offset = 1, .length = 1},
      {.expression = "^[a]"sv, .subject = "xaay"sv, .offset = noMatch},
      {.expression = "[^a]"sv, .subject = "abc"sv, .offset = 1, .length = 1},
      {.expression = "[^abc]"sv, .subject = "abc"sv, .offset = noMatch},
      {.expression = "[a-z]+$"sv, .subject = "HELLO"sv, .offset = 0, .length = 5},
      {.expression = "[a-z]+$"sv, .subject = "HELLO"sv, .offset = noMatch, .letterCase = exact},
      {.expression = "^[A-B]*$"sv, .subject = "ab"sv, .offset = 0, .length = 2},
      {.expression = "^[A-B]*$"sv, .subject = "ab"sv, .offset = noMatch, .letterCase = exact},
      // Folded bounds Z and A are reversed: the range holds nothing.
      {.expression = "[Z-a]"sv, .subject = "["sv, .offset = 0, .length = 1, .letterCase = exact},
      {.expression = "[Z-a]"sv, .subject = "["sv, .offset = noMatch, .letterCase = folded},
      {.expression = "[]"sv, .subject = "abc"sv, .offset = noMatch},
      {.expression = "[^]"sv, .subject = "abc"sv, .offset = 0, .length = 1},
      {.expression = "[^]*$"sv, .subject = "abc"sv, .offset = 0, .length = 3},
  };
  checkRows(rows);
}

TEST(MatchExpression, LiteralForm) {
  constexpr MatchRow rows[] = {
      {.expression = "bc"sv, .subject = "abc"sv, .offset = 1, .length = 2, .form = literal},
      {.expression = "b"sv, .subject = "ABC"sv, .offset = 1, .length = 1, .form = literal},
      {.expression = "b"sv,
       .subject = "ABC"sv,
       .offset = noMatch,
       .letterCase = exact,
       .form = literal},
      {.expression = ".*"sv, .subject = "abc"sv, .offset = noMatch, .form = literal},
      {.expression = ".*"sv, .subject = "a.*"sv, .offset = 1, .length = 2, .form = literal},
      {.expression = ""sv, .subject = "abc"sv, .offset = 0, .length = 0, .form = literal},
      {.expression = "^a$"sv, .subject = "x^a$"sv, .offset = 1, .length = 3, .form = literal},
  };
  checkRows(rows);
}

TEST(MatchExpression, DoubleByteCharacters) {
  constexpr MatchRow rows[] = {
      {.expression = "^.$"sv, .subject = "\x81\x40"sv, .offset = 0, .length = 2, .table = sjis},
      {.expression = "^..$"sv, .subject = "\x81\x40"sv, .offset = noMatch, .table = sjis},
      {.expression = "^..$"sv,
       .subject = "\x81\x40"sv,
       .offset = 0,
       .length = 2}, // without the table: two characters
      // '.*' tries every byte length, so b is tried at the second byte.
      {.expression = "^.*b$"sv, .subject = "\x81\x62"sv, .offset = 0, .length = 2, .table = sjis},
      {.expression = "^.b$"sv, .subject = "\x81\x62"sv, .offset = noMatch, .table = sjis},
      {.expression = "\x81\x41"sv,
       .subject = "\x81\x41"sv,
       .offset = 0,
       .length = 2,
       .table = sjis},
      {.expression = "\x81\x41"sv,
       .subject = "\x81\x61"sv,
       .offset = noMatch,
       .table = sjis}, // second bytes never fold
      {.expression = "\x81\x41"sv,
       .subject = "\x81\x61"sv,
       .offset = 0,
       .length = 2}, // without the table they do
      {.expression = "[\x81\x40-\x81\x7E]"sv,
       .subject = "\x81\x40x"sv,
       .offset = 0,
       .length = 2,
       .table = sjis},
      {.expression = "[^\x81\x40-\x81\x7E]"sv,
       .subject = "\x81\x40x"sv,
       .offset = 2,
       .length = 1,
       .table = sjis},
      {.expression = "[^a]+$"sv,
       .subject = "\x81\x61\x81\x61"sv,
       .offset = 0,
       .length = 4,
       .table = sjis}, // no single-byte a in there
      {.expression = "[a]"sv, .subject = "\x81\x61"sv, .offset = noMatch, .table = sjis},
      {.expression = "[\x82\x60-\x82\x79]"sv,
       .subject = "\x82\x81"sv,
       .offset = noMatch,
       .table = sjis}, // no folding
      // A search step over a double-byte character.
      {.expression = "[b]*x"sv, .subject = "\x81\x62x"sv, .offset = 2, .length = 1, .table = sjis},
  };
  checkRows(rows);
}

TEST(MatchExpression, SubjectEndBeforeTheTerminator) {
  constexpr std::string_view abc = "abc";
  const std::string_view cut = abc.substr(0, 1);
  const MatchRow rows[] = {
      {.expression = "^ab"sv, .subject = cut, .offset = noMatch},
      {.expression = "^a.+"sv, .subject = cut, .offset = noMatch},
      {.expression = "^a.*"sv, .subject = cut, .offset = 0, .length = 1},
      {.expression = "b"sv, .subject = cut, .offset = noMatch},
      {.expression = "[b]"sv, .subject = cut, .offset = noMatch},
      {.expression = "^a$"sv, .subject = cut, .offset = 0, .length = 1},
      // Zero bytes inside the subject are ordinary bytes.
      {.expression = "b$"sv, .subject = "a\0b"sv, .offset = 2, .length = 1},
      {.expression = "^a.b$"sv, .subject = "a\0b"sv, .offset = 0, .length = 3},
  };
  checkRows(rows);
}

// A lead byte as the last byte before the subject end is a character of one
// byte for '.' and for classes; no span reaches past the end.
TEST(MatchExpression, LeadByteCutByTheSubjectEnd) {
  constexpr std::string_view full = "x\x81\x40";
  const std::string_view cut = full.substr(0, 2);
  const MatchRow rows[] = {
      {.expression = "^x.$"sv, .subject = cut, .offset = 0, .length = 2, .table = sjis},
      {.expression = ".+$"sv, .subject = cut, .offset = 0, .length = 2, .table = sjis},
      {.expression = "[^a]+$"sv, .subject = cut, .offset = 0, .length = 2, .table = sjis},
      {.expression = "^x[^a]$"sv, .subject = cut, .offset = 0, .length = 2, .table = sjis},
      {.expression = "[\x21-\xA0]+$"sv,
       .subject = cut,
       .offset = 0,
       .length = 2,
       .table = sjis}, // a single-byte range holding 0x81
      {.expression = "[\x81\x40-\x81\x7E]"sv, .subject = cut, .offset = noMatch, .table = sjis},
      {.expression = "[\x81\x40-\x81\x7E]"sv,
       .subject = full,
       .offset = 1,
       .length = 2,
       .table = sjis},
      {.expression = "\x81"sv,
       .subject = cut,
       .offset = 1,
       .length = 1,
       .form = literal,
       .table = sjis},
      {.expression = "\x81\x40"sv,
       .subject = cut,
       .offset = noMatch,
       .form = literal,
       .table = sjis},
      // The search steps over the cut lead byte as two bytes, beyond the end,
      // so the empty match at the end itself is never tried.
      {.expression = "[y]*$"sv, .subject = cut, .offset = noMatch, .table = sjis},
      {.expression = "[y]*$"sv, .subject = "x"sv, .offset = 1, .length = 0, .table = sjis},
  };
  checkRows(rows);
}

TEST(MatchExpression, CompileErrorIsRefusedAndNoMatch) {
  MatchResult result{5, 5};
  bool matched = true;
  EXPECT_EQ(matchExpression("abc"sv, "a**"sv, &result, ExpressionForm::Compiled, folded,
                            noDoubleBytes, matched),
            Result::Refused);
  EXPECT_FALSE(matched);
  EXPECT_EQ(result.offset, 0);
  EXPECT_EQ(result.length, 0);
}

// One class of a single byte, a double-byte range and a single-byte range:
// each character is looked up among the entries of its own width.
TEST(MatchExpression, ClassEntriesByWidth) {
  constexpr std::string_view mixed = "^[a\x81\x40-\x81\x7E"
                                     "c-z]$"sv;
  constexpr MatchRow rows[] = {
      {.expression = mixed,
       .subject = "a"sv,
       .offset = 0,
       .length = 1,
       .letterCase = exact,
       .table = sjis},
      {.expression = mixed,
       .subject = "x"sv,
       .offset = 0,
       .length = 1,
       .letterCase = exact,
       .table = sjis},
      {.expression = mixed,
       .subject = "b"sv,
       .offset = noMatch,
       .letterCase = exact,
       .table = sjis},
      {.expression = mixed,
       .subject = "X"sv,
       .offset = noMatch,
       .letterCase = exact,
       .table = sjis},
      {.expression = mixed, .subject = "X"sv, .offset = 0, .length = 1, .table = sjis},
      {.expression = mixed, .subject = "A"sv, .offset = 0, .length = 1, .table = sjis},
      {.expression = mixed, .subject = "\x81\x50"sv, .offset = 0, .length = 2, .table = sjis},
      {.expression = mixed, .subject = "\x81\x7F"sv, .offset = noMatch, .table = sjis},
      // The single byte 'a' is not the double-byte character 0x81 0x61.
      {.expression = "^[\x81\x61-\x81\x61]$"sv, .subject = "a"sv, .offset = noMatch, .table = sjis},
      // A lead byte alone at the end is a single byte, which no entry holds.
      {.expression = mixed, .subject = "\x81"sv, .offset = noMatch, .table = sjis},
  };
  checkRows(rows);
}

// '.' and its repeats count a double-byte character as one, and their
// lengths in bytes up to the subject end.
TEST(MatchExpression, AnyCharacterSpans) {
  constexpr MatchRow rows[] = {
      {.expression = "^."sv, .subject = "ab"sv, .offset = 0, .length = 1},
      {.expression = "^."sv,
       .subject = "\x81\x40"
                  "b"sv,
       .offset = 0,
       .length = 2,
       .table = sjis},
      {.expression = "^ab."sv, .subject = "ab"sv, .offset = noMatch},
      {.expression = "^a.*"sv, .subject = "abc"sv, .offset = 0, .length = 3},
      {.expression = "^abc.*$"sv, .subject = "abc"sv, .offset = 0, .length = 3},
      {.expression = "^.+"sv,
       .subject = "\x81\x40"
                  "b"sv,
       .offset = 0,
       .length = 3,
       .table = sjis},
      // '.+' takes at least the whole first character, so '@' never meets
      // its second byte; without the table it does.
      {.expression = "^.+@b$"sv,
       .subject = "\x81\x40"
                  "b"sv,
       .offset = noMatch,
       .table = sjis},
      {.expression = "^.+@b$"sv,
       .subject = "\x81\x40"
                  "b"sv,
       .offset = 0,
       .length = 3},
      {.expression = "^abc.+"sv, .subject = "abc"sv, .offset = noMatch},
  };
  checkRows(rows);
}

// thousandAs: 1,000 bytes of 'a'.
constexpr auto thousandAs = [] {
  std::array<char, 1000> bytes{};
  bytes.fill('a');
  return bytes;
}();

// Under UTF-8 '.' and classes take a valid sequence as one character, and a
// repeat stops only where a character ends; bytes that are no part of one
// count one each. (é is C3 A9, € E2 82 AC.)
TEST(MatchExpression, Utf8Characters) {
  constexpr MatchRow rows[] = {
      {.expression = "^.$"sv, .subject = "\xE2\x82\xAC"sv, .offset = 0, .length = 3, .table = utf8},
      {.expression = "^...$"sv, .subject = "\xE2\x82\xAC"sv, .offset = noMatch, .table = utf8},
      {.expression = "^...$"sv, .subject = "\xE2\x82\xAC"sv, .offset = 0, .length = 3},
      {.expression = "^.*..$"sv, .subject = "\xE2\x82\xAC"sv, .offset = noMatch, .table = utf8},
      {.expression = "^.*.$"sv,
       .subject = "a\xE2\x82\xAC"sv,
       .offset = 0,
       .length = 4,
       .table = utf8},
      {.expression = "^.+.$"sv,
       .subject = "\xC3\xA9\xC3\xA9"sv,
       .offset = 0,
       .length = 4,
       .table = utf8},
      {.expression = "^..$"sv, .subject = "\xC3\xFF"sv, .offset = 0, .length = 2, .table = utf8},
      {.expression = "^[^a]$"sv, .subject = "\xC3\xA9"sv, .offset = 0, .length = 2, .table = utf8},
      {.expression = "^[^a]*.$"sv,
       .subject = "\xC3\xA9"sv,
       .offset = 0,
       .length = 2,
       .table = utf8},
      {.expression = "^[^a]*..$"sv, .subject = "\xC3\xA9"sv, .offset = noMatch, .table = utf8},
      {.expression = "^[\xC3\xA9]$"sv,
       .subject = "\xC3\xA9"sv,
       .offset = 0,
       .length = 2,
       .table = utf8},
      {.expression = "^[\xC3\xA9]$"sv, .subject = "\xC3"sv, .offset = noMatch, .table = utf8},
      {.expression = "^[\xC3\xA0-\xC3\xBF]+$"sv,
       .subject = "\xC3\xA9\xC3\xA0"sv,
       .offset = 0,
       .length = 4,
       .table = utf8},
      {.expression = "^[\xC3\xA0-\xC3\xBF]$"sv,
       .subject = "\xC3\x89"sv,
       .offset = noMatch,
       .table = utf8},
      // A quantifier repeats the whole character before it.
      {.expression = "^\xC3\xA9+$"sv,
       .subject = "\xC3\xA9\xC3\xA9"sv,
       .offset = 0,
       .length = 4,
       .table = utf8},
      {.expression = "^\xC3\xA9+$"sv,
       .subject = "\xC3\xA9\xA9"sv,
       .offset = noMatch,
       .table = utf8},
      // '+' too ends only where a character does: never inside the last é.
      {.expression = "^.+\xA9$"sv,
       .subject = "\xC3\xA9\xC3\xA9"sv,
       .offset = noMatch,
       .table = utf8},
      // A subject far longer than a module path: the walk's memory holds the
      // row of character ends too.
      {.expression = "^.*x$"sv,
       .subject = {thousandAs.data(), thousandAs.size()},
       .offset = noMatch,
       .table = utf8},
      // Only ASCII letters fold.
      {.expression = "^\xC3\x89$"sv, .subject = "\xC3\xA9"sv, .offset = noMatch, .table = utf8},
      {.expression = "^CAF\xC3\xA9$"sv,
       .subject = "caf\xC3\xA9"sv,
       .offset = 0,
       .length = 5,
       .table = utf8},
      // An unanchored search steps a character at a time.
      {.expression = ".$"sv,
       .subject = "a\xF0\x9F\x98\x80"sv,
       .offset = 1,
       .length = 4,
       .table = utf8},
  };
  checkRows(rows);
}

// The pattern *a*a*a*a*a*a*a*a*a*a*a*a*b as module-name matching translates
// it, against a long name without a b: every (node, position) pair is tried
// at most once.
TEST(MatchCompiledExpression, PathologicalPatternIsBounded) {
  std::string expression = "^";
  for (int i = 0; i < 12; ++i)
    expression += ".*a";
  expression += ".*b$";
  CompiledExpression compiled;
  ASSERT_EQ(compileExpression(expression, compiled, noDoubleBytes), Result::Ok);
  for (const std::size_t length : {std::size_t{18}, std::size_t{259}, std::size_t{1000}}) {
    const std::string subject(length, 'a');
    std::size_t nodeTries = 0;
    MatchMemory memory;
    bool matched = true;
    ASSERT_EQ(matchCompiledExpression(subject, compiled, memory, folded, noDoubleBytes, matched,
                                      nullptr, &nodeTries),
              Result::Ok);
    EXPECT_FALSE(matched);
    ASSERT_GT(nodeTries, 0u) << "the walk had its memory";
    const auto nodes = static_cast<std::size_t>(compiled.nodeCount);
    EXPECT_LE(nodeTries, nodes * (length + 2)) << length;
    if (length == 18) {
      // The reference, which remembers nothing, needs hundreds of times
      // more attempts already here.
      std::size_t referenceTries = 0;
      EXPECT_FALSE(
          referenceMatch(subject, expression, false, true, ReferenceLeadBytes{}, &referenceTries)
              .matched);
      EXPECT_GT(referenceTries, 100 * nodeTries);
    }
  }
}

TEST(MatchExpression, RecursionFollowsTheNodeList) {
  // Many nodes: the walk recurses once a node, and still finishes.
  std::string expression = "^";
  for (int i = 0; i < 2000; ++i)
    expression += ".?";
  expression += "$";
  std::string subject;
  for (int i = 0; i < 2000; ++i)
    subject += "x?";
  MatchResult result{};
  bool matched = false;
  ASSERT_EQ(matchExpression(subject, expression, &result, ExpressionForm::Compiled, folded,
                            noDoubleBytes, matched),
            Result::Ok);
  EXPECT_TRUE(matched);
  EXPECT_EQ(result.length, 4000);
}

} // namespace
