// The production matcher against the independent reference: on every input
// they must give the same match, offset and length.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "match/expression_matcher.h"
#include "tests/match/lead_byte_tables.h"
#include "tests/match/reference_matcher.h"

namespace {

// Flattens the ranges into alternating low and high bytes, range i at 2i and 2i + 1: shiftJis
// starts 81, 9F, E0, FC.
ReferenceLeadBytes referenceTable(const LeadByteTable& table) {
  ReferenceLeadBytes bytes{};
  for (std::size_t i = 0; i < table.ranges.size(); ++i) {
    bytes[2 * i] = table.ranges[i].low;
    bytes[2 * i + 1] = table.ranges[i].high;
  }
  return bytes;
}

// The length runs from 0 to maxLength inclusive, so empty texts occur. A byte listed twice in the
// alphabet is drawn twice as often. The standard fixes the output of mt19937 for a given seed, and
// plain remainders keep the texts the same with every library, which a standard distribution would
// not promise.
std::string randomText(std::mt19937& random, std::string_view alphabet, std::size_t maxLength) {
  std::string text(random() % (maxLength + 1), ' ');
  for (char& c : text)
    c = alphabet[random() % alphabet.size()];
  return text;
}

// randomTokens: up to maxCount tokens, each picked from tokens, one after
// another; a token may be a whole UTF-8 character or a piece of one.
std::string randomTokens(std::mt19937& random, std::span<const std::string_view> tokens,
                         std::size_t maxCount) {
  std::string text;
  for (std::size_t count = random() % (maxCount + 1); count > 0; --count)
    text += tokens[random() % tokens.size()];
  return text;
}

// Runs both matchers with and without case folding and compares match, offset and length. Only
// NoMemory ends the comparison early: a refused expression is compared as well, as no match with
// offset and length 0. A failed ASSERT leaves this function but not the calling test, which goes
// on with its next input.
void compareOn(std::string_view expression, std::string_view subject, ExpressionForm form,
               const LeadByteTable& table) {
  for (const LetterCase letterCase : {LetterCase::Exact, LetterCase::Folded}) {
    const bool foldCase = letterCase == LetterCase::Folded;
    MatchResult bounded{};
    bool boundedMatched = false;
    ASSERT_NE(
        matchExpression(subject, expression, &bounded, form, letterCase, table, boundedMatched),
        Result::NoMemory);
    const bool literal = form == ExpressionForm::Literal;
    // The UTF-8 table has no lead-byte ranges to hand over, so its flag selects a reference of its
    // own.
    const ReferenceMatch reference =
        table.utf8 ? referenceMatchUtf8(subject, expression, literal, foldCase)
                   : referenceMatch(subject, expression, literal, foldCase, referenceTable(table));
    ASSERT_EQ(boundedMatched, reference.matched)
        << "expression '" << expression << "' subject '" << subject << "' fold " << foldCase;
    ASSERT_EQ(bounded.offset, reference.offset)
        << "expression '" << expression << "' subject '" << subject << "' fold " << foldCase;
    ASSERT_EQ(bounded.length, reference.length)
        << "expression '" << expression << "' subject '" << subject << "' fold " << foldCase;
  }
}

// Throws operators together at random, so many expressions are malformed or have operators in odd
// places. The byte 0x81 is a lead byte under shiftJis and an ordinary one under noDoubleBytes, and
// each input runs under both. No expression contains x, so in a subject only '.' or a class can
// take it. Keep \x81 last in these strings: a hex digit after it would be read as part of the
// escape.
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
        // The literal form is compared with the first subject alone, once for each expression and
        // table.
        if (s == 0)
          compareOn(expression, subject, ExpressionForm::Literal, *table);
      }
    }
  }
}

// Expressions as module-name matching writes them: anchored at both ends,
// with a '.*' for every '*'.
TEST(MatcherDifferential, ModuleNameExpressions) {
  // The '*' stands twice among six bytes, so about a third of the drawn bytes become '.*'.
  constexpr std::string_view patternBytes = "aB**?\x81";
  constexpr std::string_view subjectBytes = "abAB\x81";
  std::mt19937 random(2212);
  for (int round = 0; round < 3000; ++round) {
    std::string expression = "^";
    for (const char c : randomText(random, patternBytes, 10)) {
      // For example, a*? becomes ^a.*.$ once the closing anchor is added. The other bytes go in
      // unescaped, which holds only while the alphabet has no further operator of the expression
      // syntax.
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

// Under UTF-8: whole characters (two, three and four bytes), their pieces,
// stray continuation bytes, an overlong form, a surrogate and bytes no
// character has, so that invalid bytes are characters of their own and no
// repeat or '.' may split a valid one.
constexpr std::string_view utf8Pieces[] = {
    "a",    "A",        "\xC3\xA9", "\xC3\x89", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3",
    "\xA9", "\xE2\x82", "\x80",     "\xFF",     "\xC0\xAF",     "\xED\xA0\x80",     "\xC2\x9B"};

// Characters can also arise across tokens: \xC3 followed by \xA9 is a whole é, while either one
// alone is an invalid byte. Brackets and '-' are tokens too, so classes and ranges may get whole
// characters or pieces as their members. The '.' is listed twice and drawn twice as often as the
// others.
TEST(MatcherDifferential, Utf8Expressions) {
  constexpr std::string_view expressionTokens[] = {"a",
                                                   "\xC3\xA9",
                                                   "\xE2\x82\xAC",
                                                   "\xF0\x9F\x98\x80",
                                                   "\xC3",
                                                   "\xA9",
                                                   "\x82",
                                                   "\xFF",
                                                   "*",
                                                   "+",
                                                   ".",
                                                   "[",
                                                   "]",
                                                   "^",
                                                   "$",
                                                   "-",
                                                   "\\",
                                                   "."};
  std::mt19937 random(1208);
  for (int round = 0; round < 8000; ++round) {
    const std::string expression = randomTokens(random, expressionTokens, 7);
    for (int s = 0; s < 12; ++s) {
      const std::string subject = randomTokens(random, utf8Pieces, 6);
      compareOn(expression, subject, ExpressionForm::Compiled, utf8Characters);
      if (s == 0)
        compareOn(expression, subject, ExpressionForm::Literal, utf8Characters);
    }
  }
}

// Module-name expressions under UTF-8: '?' is one whole character, and the
// '.*' of a '*' ends only where a character does.
TEST(MatcherDifferential, Utf8ModuleNameExpressions) {
  // The pieces hold no operator, so they can go into an expression as they are. Each '.*' is a
  // single token, so a '*' never follows a piece and repeats it. With 14 pieces and 4 added
  // tokens, '.*' and '.' each make up one draw in nine.
  std::vector<std::string_view> patternTokens(std::begin(utf8Pieces), std::end(utf8Pieces));
  patternTokens.insert(patternTokens.end(), {".*", ".*", ".", "."});
  std::mt19937 random(2208);
  for (int round = 0; round < 3000; ++round) {
    const std::string expression = "^" + randomTokens(random, patternTokens, 6) + "$";
    for (int s = 0; s < 12; ++s)
      compareOn(expression, randomTokens(random, utf8Pieces, 6), ExpressionForm::Compiled,
                utf8Characters);
  }
}

// Counts node attempts in both matchers on the same input: the production walk may not need more
// than the reference, which remembers nothing between attempts. Subjects are runs of 'a', so the
// four expressions that need a b, c or x fail after trying their alternatives, while ^.*.*.*$
// matches at every length, the empty subject included.
TEST(MatcherDifferential, NeverMoreAttemptsThanTheLiteralWalk) {
  constexpr std::string_view expressions[] = {"^.*a.*a.*a.*b$", "a.*b.*c", "[ab]*b$", ".+.+.+x",
                                              "^.*.*.*$"};
  for (const std::string_view expression : expressions) {
    // The reference's attempts grow steeply with the length for expressions with several repeats,
    // so a higher limit soon makes this test slow.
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
      // The counts are compared for the same outcome: the reference folds case and has no lead
      // bytes, just as the production call above does.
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
