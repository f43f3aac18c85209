#include "match/expression_matcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "tests/match/lead_byte_tables.h"
#include "tests/match/reference_matcher.h"

namespace {

using namespace std::string_view_literals;

constexpr int noMatch = -1;

struct MatchRow {
  std::string_view expression;
  std::string_view subject; // its end is the subject end
  std::int32_t offset;      // noMatch: no match
  std::int32_t length = 0;
  int foldCase = 1;
  int compile = 1;
  const LeadByteTable* table = &noDoubleBytes;
};

void checkRows(std::span<const MatchRow> rows) {
  for (const auto& row : rows) {
    const std::string context = "expression '" + std::string(row.expression) + "' subject '" +
                                std::string(row.subject) + "' fold " + std::to_string(row.foldCase);
    MatchResult result{-7, -7};
    const int matched = matchExpression(row.subject, row.expression, &result, row.compile,
                                        row.foldCase, *row.table);
    if (row.offset == noMatch) {
      EXPECT_EQ(matched, 0) << context;
      EXPECT_EQ(result.offset, 0) << context;
      EXPECT_EQ(result.length, 0) << context;
    } else {
      EXPECT_EQ(matched, 1) << context;
      EXPECT_EQ(result.offset, row.offset) << context;
      EXPECT_EQ(result.length, row.length) << context;
    }
    EXPECT_EQ(matchExpression(row.subject, row.expression, nullptr, row.compile, row.foldCase,
                              *row.table),
              matched)
        << context << " without a result pair";
  }
}

TEST(MatchExpression, AnchorsAndSearch) {
  constexpr MatchRow rows[] = {
      {"^CMD\\.EXE$"sv, "cmd.exe"sv, 0, 7},
      {"^CMD\\.EXE$"sv, "cmd.exe"sv, noMatch, 0, 0},
      {""sv, "abc"sv, 0, 0},
      {""sv, ""sv, 0, 0},
      {"$"sv, "abc"sv, 0, 0},
      {"$"sv, ""sv, 0, 0},
      {"^$"sv, ""sv, 0, 0},
      {"^$"sv, "a"sv, noMatch},
      {"a$"sv, "xa"sv, 1, 1},
      {"a$"sv, "aba"sv, 2, 1},
      // The search resumes after the failed occurrence, so the overlapping
      // one at offset 1 is never tried.
      {"aa$"sv, "aaa"sv, noMatch},
      {"ab$"sv, "abab"sv, 2, 2},
      {"ab.$"sv, "abcabd"sv, 3, 3},
      {"x.*y"sv, "axxyzy"sv, 1, 5}, // '.*' takes the longest length that lets the rest match
      {"b"sv, "abc"sv, 1, 1},
      {"c"sv, "ab"sv, noMatch},
  };
  checkRows(rows);
}

TEST(MatchExpression, Repeats) {
  constexpr MatchRow rows[] = {
      {"a*b"sv, "xaab"sv, 1, 3},
      {"b+"sv, "abbb"sv, 1, 3},
      {"a+"sv, "xaay"sv, 1, 2},
      {"a*"sv, "xaay"sv, 0, 0}, // a '*' class matches empty at the first position
      {"[a]+b"sv, "aaxab"sv, 3, 2},
      {"^ab*$"sv, "a"sv, 0, 1},
      {"^ab*$"sv, "abbb"sv, 0, 4},
      {"[a]*$"sv, "xyz"sv, 3, 0},
      {"[a]*"sv, ""sv, 0, 0},
      {"^.*$"sv, ""sv, 0, 0},
      {"^.+$"sv, ""sv, noMatch},
      {"^a.+b$"sv, "axyb"sv, 0, 4},
      {"^.*a.*b$"sv, "xxaxxbxb"sv, 0, 8},
  };
  checkRows(rows);
}

TEST(MatchExpression, Classes) {
  constexpr MatchRow rows[] = {
      {"[a]"sv, "xaay"sv, 1, 1},
      {"^[a]"sv, "xaay"sv, noMatch},
      {"[^a]"sv, "abc"sv, 1, 1},
      {"[^abc]"sv, "abc"sv, noMatch},
      {"[a-z]+$"sv, "HELLO"sv, 0, 5},
      {"[a-z]+$"sv, "HELLO"sv, noMatch, 0, 0},
      {"^[A-B]*$"sv, "ab"sv, 0, 2},
      {"^[A-B]*$"sv, "ab"sv, noMatch, 0, 0},
      // Folded bounds Z and A are reversed: the range holds nothing.
      {"[Z-a]"sv, "["sv, 0, 1, 0},
      {"[Z-a]"sv, "["sv, noMatch, 0, 1},
      {"[]"sv, "abc"sv, noMatch},
      {"[^]"sv, "abc"sv, 0, 1},
      {"[^]*$"sv, "abc"sv, 0, 3},
  };
  checkRows(rows);
}

TEST(MatchExpression, LiteralForm) {
  constexpr MatchRow rows[] = {
      {"bc"sv, "abc"sv, 1, 2, 1, 0},      {"b"sv, "ABC"sv, 1, 1, 1, 0},
      {"b"sv, "ABC"sv, noMatch, 0, 0, 0}, {".*"sv, "abc"sv, noMatch, 0, 1, 0},
      {".*"sv, "a.*"sv, 1, 2, 1, 0},      {""sv, "abc"sv, 0, 0, 1, 0},
      {"^a$"sv, "x^a$"sv, 1, 3, 1, 0},
  };
  checkRows(rows);
}

TEST(MatchExpression, DoubleByteCharacters) {
  constexpr const LeadByteTable* sjis = &shiftJis;
  constexpr MatchRow rows[] = {
      {"^.$"sv, "\x81\x40"sv, 0, 2, 1, 1, sjis},
      {"^..$"sv, "\x81\x40"sv, noMatch, 0, 1, 1, sjis},
      {"^..$"sv, "\x81\x40"sv, 0, 2}, // without the table: two characters
      // '.*' tries every byte length, so b is tried at the second byte.
      {"^.*b$"sv, "\x81\x62"sv, 0, 2, 1, 1, sjis},
      {"^.b$"sv, "\x81\x62"sv, noMatch, 0, 1, 1, sjis},
      {"\x81\x41"sv, "\x81\x41"sv, 0, 2, 1, 1, sjis},
      {"\x81\x41"sv, "\x81\x61"sv, noMatch, 0, 1, 1, sjis}, // second bytes never fold
      {"\x81\x41"sv, "\x81\x61"sv, 0, 2},                   // without the table they do
      {"[\x81\x40-\x81\x7E]"sv, "\x81\x40x"sv, 0, 2, 1, 1, sjis},
      {"[^\x81\x40-\x81\x7E]"sv, "\x81\x40x"sv, 2, 1, 1, 1, sjis},
      {"[^a]+$"sv, "\x81\x61\x81\x61"sv, 0, 4, 1, 1, sjis}, // no single-byte a in there
      {"[a]"sv, "\x81\x61"sv, noMatch, 0, 1, 1, sjis},
      {"[\x82\x60-\x82\x79]"sv, "\x82\x81"sv, noMatch, 0, 1, 1, sjis}, // no folding
      // A search step over a double-byte character.
      {"[b]*x"sv, "\x81\x62x"sv, 2, 1, 1, 1, sjis},
  };
  checkRows(rows);
}

TEST(MatchExpression, SubjectEndBeforeTheTerminator) {
  constexpr std::string_view abc = "abc";
  const std::string_view cut = abc.substr(0, 1);
  const MatchRow rows[] = {
      {"^ab"sv, cut, noMatch},
      {"^a.+"sv, cut, noMatch},
      {"^a.*"sv, cut, 0, 1},
      {"b"sv, cut, noMatch},
      {"[b]"sv, cut, noMatch},
      {"^a$"sv, cut, 0, 1},
      // Zero bytes inside the subject are ordinary bytes.
      {"b$"sv, "a\0b"sv, 2, 1},
      {"^a.b$"sv, "a\0b"sv, 0, 3},
  };
  checkRows(rows);
}

// A lead byte as the last byte before the subject end is a character of one
// byte for '.' and for classes; no span reaches past the end.
TEST(MatchExpression, LeadByteCutByTheSubjectEnd) {
  constexpr std::string_view full = "x\x81\x40";
  const std::string_view cut = full.substr(0, 2);
  constexpr const LeadByteTable* sjis = &shiftJis;
  const MatchRow rows[] = {
      {"^x.$"sv, cut, 0, 2, 1, 1, sjis},
      {".+$"sv, cut, 0, 2, 1, 1, sjis},
      {"[^a]+$"sv, cut, 0, 2, 1, 1, sjis},
      {"^x[^a]$"sv, cut, 0, 2, 1, 1, sjis},
      {"[\x21-\xA0]+$"sv, cut, 0, 2, 1, 1, sjis}, // a single-byte range holding 0x81
      {"[\x81\x40-\x81\x7E]"sv, cut, noMatch, 0, 1, 1, sjis},
      {"[\x81\x40-\x81\x7E]"sv, full, 1, 2, 1, 1, sjis},
      {"\x81"sv, cut, 1, 1, 1, 0, sjis},
      {"\x81\x40"sv, cut, noMatch, 0, 1, 0, sjis},
      // The search steps over the cut lead byte as two bytes, beyond the end,
      // so the empty match at the end itself is never tried.
      {"[y]*$"sv, cut, noMatch, 0, 1, 1, sjis},
      {"[y]*$"sv, "x"sv, 1, 0, 1, 1, sjis},
  };
  checkRows(rows);
}

TEST(MatchExpression, CompileErrorIsNoMatch) {
  MatchResult result{5, 5};
  EXPECT_EQ(matchExpression("abc"sv, "a**"sv, &result, 1, 1, noDoubleBytes), 0);
  EXPECT_EQ(result.offset, 0);
  EXPECT_EQ(result.length, 0);
}

TEST(ClassLookups, ReturnTheHoldingEntry) {
  const auto* text = reinterpret_cast<const unsigned char*>("aa\x81\x40\x81\x7E"
                                                            "cz");
  EXPECT_EQ(classHasByte(text, 'a', shiftJis), text);
  EXPECT_EQ(classHasByte(text, 'x', shiftJis), text + 6);
  EXPECT_EQ(classHasByte(text, 'b', shiftJis), nullptr);
  EXPECT_EQ(classHasByte(text, 'X', shiftJis), nullptr);
  EXPECT_EQ(classHasByteFolded(text, 'X', shiftJis), text + 6);
  EXPECT_EQ(classHasByteFolded(text, 'A', shiftJis), text);
  EXPECT_EQ(classHasDoubleByte(text, 0x81, 0x50, shiftJis), text + 2);
  EXPECT_EQ(classHasDoubleByte(text, 0x81, 0x7F, shiftJis), nullptr);
  // 0x81 0x61 is not the single byte 'a', nor 'a' the double-byte character.
  EXPECT_EQ(classHasDoubleByte(text, 'a', 'a', shiftJis), nullptr);
  EXPECT_EQ(classHasByte(text, 0x81, shiftJis), nullptr);
}

struct SpanRow {
  NodeRepeat repeat;
  std::string_view subject;
  std::size_t position;
  int matches;
  MatchSpan span;
};

TEST(MatchAnyCharNode, SpansCountBytesToTheEnd) {
  const SpanRow rows[] = {
      {RepeatOnce, "ab"sv, 0, 1, {0, 1, 1}},
      {RepeatOnce,
       "\x81\x40"
       "b"sv,
       0,
       1,
       {0, 2, 2}},
      {RepeatOnce, "ab"sv, 2, 0, {}},
      {RepeatZeroOrMore, "abc"sv, 1, 1, {0, 0, 2}},
      {RepeatZeroOrMore, "abc"sv, 3, 1, {0, 0, 0}},
      {RepeatOneOrMore,
       "\x81\x40"
       "b"sv,
       0,
       1,
       {0, 2, 3}},
      {RepeatOneOrMore, "abc"sv, 3, 0, {}},
      {RepeatOnce, "ab"sv, 5, 0, {}},
  };
  for (const auto& row : rows) {
    MatchSpan span{-1, -1, -1};
    ASSERT_EQ(matchAnyCharNode(row.subject, row.position, row.repeat, span, shiftJis), row.matches)
        << row.subject << " at " << row.position;
    if (row.matches) {
      EXPECT_EQ(span.start, row.span.start);
      EXPECT_EQ(span.shortestEnd, row.span.shortestEnd);
      EXPECT_EQ(span.longestEnd, row.span.longestEnd);
    }
  }
}

// The pattern *a*a*a*a*a*a*a*a*a*a*a*a*b as module-name matching translates
// it, against a long name without a b: every (node, position) pair is tried
// at most once.
TEST(MatchNodes, PathologicalPatternIsBounded) {
  std::string expression = "^";
  for (int i = 0; i < 12; ++i)
    expression += ".*a";
  expression += ".*b$";
  CompiledExpression compiled;
  ASSERT_EQ(compileExpression(expression, compiled, noDoubleBytes), 1);
  for (const std::size_t length : {std::size_t{18}, std::size_t{259}, std::size_t{1000}}) {
    const std::string subject(length, 'a');
    MatchWalk walk{compiled, subject, noDoubleBytes, nullptr, 0};
    ASSERT_EQ(makeMatchWalk(walk), 1);
    EXPECT_EQ(matchNodes(walk, 0, FoldCase, 0, nullptr), 0);
    const auto nodes = static_cast<std::size_t>(compiled.nodeCount);
    EXPECT_LE(walk.nodeTries, nodes * (length + 2)) << length;
    if (length == 18) {
      // The literal walk needs hundreds of times more attempts already here.
      std::size_t referenceTries = 0;
      EXPECT_EQ(referenceMatchExpression(subject, expression, nullptr, 1, 1, noDoubleBytes,
                                         &referenceTries),
                0);
      EXPECT_GT(referenceTries, 100 * walk.nodeTries);
    }
  }
}

TEST(MatchNodes, RecursionFollowsTheNodeList) {
  // Many nodes: the walk recurses once a node, and still finishes.
  std::string expression = "^";
  for (int i = 0; i < 2000; ++i)
    expression += ".?";
  expression += "$";
  std::string subject;
  for (int i = 0; i < 2000; ++i)
    subject += "x?";
  MatchResult result{};
  EXPECT_EQ(matchExpression(subject, expression, &result, 1, 1, noDoubleBytes), 1);
  EXPECT_EQ(result.length, 4000);
}

} // namespace
