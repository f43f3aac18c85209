// The production matcher against the independent reference: on every input
// they must give the same match, offset and length.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "match/expression_matcher.h"
#include "tests/match/lead_byte_tables.h"
#include "tests/match/reference_matcher.h"

namespace {

ReferenceLeadBytes referenceTable(const LeadByteTable& table) {
  ReferenceLeadBytes bytes{};
  for (std::size_t i = 0; i < table.ranges.size(); ++i) {
    bytes[2 * i] = table.ranges[i].low;
    bytes[2 * i + 1] = table.ranges[i].high;
  }
  return bytes;
}

std::string randomText(std::mt19937& random, std::string_view alphabet, std::size_t maxLength) {
  std::string text(random() % (maxLength + 1), ' ');
  for (char& c : text)
    c = alphabet[random() % alphabet.size()];
  return text;
}

void compareOn(std::string_view expression, std::string_view subject, ExpressionForm form,
               const LeadByteTable& table) {
  for (const LetterCase letterCase : {LetterCase::Exact, LetterCase::Folded}) {
    const bool foldCase = letterCase == LetterCase::Folded;
    MatchResult bounded{};
    bool boundedMatched = false;
    ASSERT_NE(
        matchExpression(subject, expression, &bounded, form, letterCase, table, boundedMatched),
        Result::NoMemory);
    const ReferenceMatch reference = referenceMatch(
        subject, expression, form == ExpressionForm::Literal, foldCase, referenceTable(table));
    ASSERT_EQ(boundedMatched, reference.matched)
        << "expression '" << expression << "' subject '" << subject << "' fold " << foldCase;
    ASSERT_EQ(bounded.offset, reference.offset)
        << "expression '" << expression << "' subject '" << subject << "' fold " << foldCase;
    ASSERT_EQ(bounded.length, reference.length)
        << "expression '" << expression << "' subject '" << subject << "' fold " << foldCase;
  }
}

TEST(MatcherDifferential, GeneralExpressions) {
  constexpr std::string_view expressionBytes = "abA*.+[]^$-\\\x81";
  constexpr std::string_view subjectBytes = "abBx-\x81";
  std::mt19937 random(1222);
  for (int round = 0; round < 6000; ++round) {
    const std::string expression = randomText(random, expressionBytes, 9);
    for (int s = 0; s < 12; ++s) {
      const std::string subject = randomText(random, subjectBytes, 10);
      for (const LeadByteTable* table : {&noDoubleBytes, &shiftJis}) {
        compareOn(expression, subject, ExpressionForm::Compiled, *table);
        if (s == 0)
          compareOn(expression, subject, ExpressionForm::Literal, *table);
      }
    }
  }
}

// Expressions as module-name matching writes them: anchored at both ends,
// with a '.*' for every '*'.
TEST(MatcherDifferential, ModuleNameExpressions) {
  constexpr std::string_view patternBytes = "aB**?\x81";
  constexpr std::string_view subjectBytes = "abAB\x81";
  std::mt19937 random(2212);
  for (int round = 0; round < 3000; ++round) {
    std::string expression = "^";
    for (const char c : randomText(random, patternBytes, 10)) {
      if (c == '*')
        expression += ".*";
      else if (c == '?')
        expression += '.';
      else
        expression += c;
    }
    expression += '$';
    for (int s = 0; s < 12; ++s) {
      const std::string subject = randomText(random, subjectBytes, 12);
      for (const LeadByteTable* table : {&noDoubleBytes, &shiftJis})
        compareOn(expression, subject, ExpressionForm::Compiled, *table);
    }
  }
}

TEST(MatcherDifferential, NeverMoreAttemptsThanTheLiteralWalk) {
  constexpr std::string_view expressions[] = {"^.*a.*a.*a.*b$", "a.*b.*c", "[ab]*b$", ".+.+.+x",
                                              "^.*.*.*$"};
  for (const std::string_view expression : expressions) {
    for (std::size_t length = 0; length <= 14; ++length) {
      const std::string subject(length, 'a');
      CompiledExpression compiled;
      ASSERT_EQ(compileExpression(expression, compiled, noDoubleBytes), Result::Ok);
      std::size_t nodeTries = 0;
      MatchMemory memory;
      bool matched = false;
      ASSERT_EQ(matchCompiledExpression(subject, compiled, memory, LetterCase::Folded,
                                        noDoubleBytes, matched, nullptr, &nodeTries),
                Result::Ok);
      std::size_t referenceTries = 0;
      EXPECT_EQ(
          referenceMatch(subject, expression, false, true, ReferenceLeadBytes{}, &referenceTries)
              .matched,
          matched);
      EXPECT_LE(nodeTries, referenceTries) << expression << " on " << length;
    }
  }
}

} // namespace
