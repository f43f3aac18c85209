#include "match/expression_compiler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "tests/match/lead_byte_tables.h"

namespace {

using namespace std::string_view_literals;

// Bytes 0x21 to 0x7E are written as they are, the rest as \xNN, so a space becomes \x20 and 0x81
// becomes \x81. The quote is escaped because it delimits literals in the notation, and the
// backslash because it starts an escape; expected strings therefore spell a backslash as \x5C.
void appendByte(std::string& out, unsigned char byte) {
  if (byte >= 0x21 && byte < 0x7F && byte != '\'' && byte != '\\') {
    out += static_cast<char>(byte);
  } else {
    // The text is four characters and a terminator, so five of the eight bytes are used.
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    out += hex;
  }
}

// entryWidth: the bytes of each bound of the class entry: a lead byte's two,
// or under UTF-8 the length its first byte announces when continuation bytes
// follow (a lead byte without them is a bound of one byte).
int entryWidth(const unsigned char* entry, const LeadByteTable& table) {
  if (!table.utf8)
    return isLeadByte(*entry, table) ? 2 : 1;
  const unsigned char first = *entry;
  const int announced = first >= 0xC2 && first <= 0xDF   ? 2
                        : first >= 0xE0 && first <= 0xEF ? 3
                        : first >= 0xF0 && first <= 0xF4 ? 4
                                                         : 1;
  for (int i = 1; i < announced; ++i)
    if (entry[i] < 0x80 || entry[i] > 0xBF)
      return 1;
  return announced;
}

std::string describeClass(const unsigned char* text, const LeadByteTable& table) {
  std::string out = "C";
  for (const unsigned char* entry = text; *entry != 0;) {
    const int width = entryWidth(entry, table);
    out += '{';
    for (int i = 0; i < 2 * width; ++i) {
      if (i == width)
        out += ',';
      appendByte(out, entry[i]);
    }
    out += '}';
    entry += 2 * width;
  }
  return out;
}

// describe: the node list as "L'text' C{lo,hi} . E", each followed by its
// repeat (* or +) and flags (^ Anchored, ! Negated, $ AtEnd).
std::string describe(const CompiledExpression& compiled, const LeadByteTable& table) {
  // Repeats are written before flags, so an anchored, repeated class reads C{a,a}*^. FoldCase has
  // no sign here; checkInvariants requires it to be clear instead.
  std::string out;
  for (std::int32_t i = 0; i < compiled.nodeCount; ++i) {
    const ExpressionNode& node = compiled.nodes[i];
    if (i > 0)
      out += ' ';
    switch (node.kind) {
    case LiteralNode:
      out += "L'";
      for (const unsigned char* p = node.text; *p != 0; ++p)
        appendByte(out, *p);
      out += "'";
      break;
    case ClassNode:
      out += describeClass(node.text, table);
      break;
    case AnyCharNode:
      out += '.';
      break;
    case EndNode:
      out += 'E';
      break;
    }
    if (node.repeat == RepeatZeroOrMore)
      out += '*';
    if (node.repeat == RepeatOneOrMore)
      out += '+';
    if (node.flags & Anchored)
      out += '^';
    if (node.flags & Negated)
      out += '!';
    if (node.flags & AtEnd)
      out += '$';
  }
  return out;
}

// checkInvariants: what every compiled node list holds, and every node text
// inside the 2n + 1 bytes of textStorage.
void checkInvariants(const CompiledExpression& compiled, std::size_t expressionLength,
                     const std::string& context) {
  // A failed ASSERT leaves only this function, and the caller goes on. The count is at least one
  // because even an empty expression yields the end node.
  ASSERT_GE(compiled.nodeCount, 1) << context;
  const unsigned char* storage = compiled.textStorage.get();
  // A class member of one byte is stored as two, which is where the factor of two comes from:
  // "[ab]" has n = 4 and stores "aabb" plus a terminator, within the 9 bytes allowed.
  const unsigned char* storageEnd = storage + 2 * expressionLength + 1;
  for (std::int32_t i = 0; i < compiled.nodeCount; ++i) {
    const ExpressionNode& node = compiled.nodes[i];
    const bool last = i + 1 == compiled.nodeCount;
    EXPECT_EQ(node.kind == EndNode, last) << context << " node " << i;
    EXPECT_TRUE(!(node.flags & Anchored) || i == 0) << context << " node " << i;
    EXPECT_TRUE(!(node.flags & Negated) || node.kind == ClassNode) << context << " node " << i;
    EXPECT_TRUE(!(node.flags & AtEnd) || node.kind == EndNode) << context << " node " << i;
    EXPECT_EQ(node.flags & FoldCase, 0u) << context << " node " << i;
    // A quantifier after a literal character moves that character into a class of its own, so a
    // literal node never carries a repeat.
    EXPECT_TRUE(node.repeat == RepeatOnce || node.kind == ClassNode || node.kind == AnyCharNode)
        << context << " node " << i;
    // The literal before '.' may be empty: ".+" compiles to L'' .+ E.
    EXPECT_TRUE(node.kind != AnyCharNode || (i > 0 && compiled.nodes[i - 1].kind == LiteralNode))
        << context << " node " << i;
    // This has to be an ASSERT: with a text pointer outside the storage, the length computed for
    // memchr below would be meaningless.
    ASSERT_TRUE(node.text >= storage && node.text < storageEnd) << context << " node " << i;
    // The search is bounded by the end of the storage, so a missing terminator is reported rather
    // than read past.
    const void* terminator =
        std::memchr(node.text, 0, static_cast<std::size_t>(storageEnd - node.text));
    EXPECT_NE(terminator, nullptr) << context << " node " << i;
  }
}

struct CompileRow {
  std::string_view expression;
  const char* expected; // null: a compile error
  const LeadByteTable* table = &noDoubleBytes;
};

// Each row gets a fresh CompiledExpression, so no row depends on the one before. An unexpected
// refusal ends the whole table at the ASSERT, while a wrong node list is reported and the loop
// continues.
void checkRows(std::span<const CompileRow> rows) {
  for (const auto& row : rows) {
    const std::string context = "expression '" + std::string(row.expression) + "'";
    CompiledExpression compiled;
    const Result compiledResult = compileExpression(row.expression, compiled, *row.table);
    if (row.expected == nullptr) {
      EXPECT_EQ(compiledResult, Result::Refused)
          << context << " gave " << describe(compiled, *row.table);
      EXPECT_EQ(compiled.textStorage, nullptr) << context;
      EXPECT_EQ(compiled.nodes, nullptr) << context;
      EXPECT_EQ(compiled.nodeCount, 0) << context;
      continue;
    }
    ASSERT_EQ(compiledResult, Result::Ok) << context;
    EXPECT_EQ(describe(compiled, *row.table), row.expected) << context;
    checkInvariants(compiled, row.expression.size(), context);
  }
}

// '^' is an anchor only as the first character and '$' only as the last; in "$$" the first is
// therefore literal. A leading '^' with no node to carry the flag gets an empty literal, hence
// L''^.
TEST(CompileExpression, AnchorsAndLiterals) {
  constexpr CompileRow rows[] = {
      {""sv, "E"},
      {"^"sv, "L''^ E"},
      {"$"sv, "E$"},
      {"^$"sv, "L''^ E$"},
      {"^abc$"sv, "L'abc'^ E$"},
      {"a$b"sv, "L'a$b' E"},
      {"$$"sv, "L'$' E$"},
      {"\\^"sv, "L'^' E"},
      {"\\]"sv, "L']' E"},
      {"\\["sv, "L'[' E"},
      {"a\\$"sv, "L'a$' E"}, // an escaped '$' last is a literal
      {"(a)?"sv, "L'(a)?' E"},
      {"a-{|}"sv, "L'a-{|}' E"},
  };
  checkRows(rows);
}

// A quantifier binds to the last character alone: "ab*c" splits into L'a', a repeated class
// holding b, and L'c'. When that class is the first node it takes the anchor itself, as in "^a*$".
TEST(CompileExpression, AnyAndQuantifiers) {
  constexpr CompileRow rows[] = {
      {"a*"sv, "C{a,a}* E"},
      {"^a*$"sv, "C{a,a}*^ E$"},
      {"ab*c"sv, "L'a' C{b,b}* L'c' E"},
      {"ab+"sv, "L'a' C{b,b}+ E"},
      {"^.*\\.EXE$"sv, "L''^ .* L'.EXE' E$"},
      {"a.."sv, "L'a' . L'' . E"},
      {".........."sv, "L'' . L'' . L'' . L'' . L'' . L'' . L'' . L'' . L'' . L'' . E"},
      {".+"sv, "L'' .+ E"},
      {"[a]*"sv, "C{a,a}* E"},
      {"a$*"sv, "L'a' C{$,$}* E"},
      {"\\**"sv, "C{*,*}* E"},
      {"a*\\.+"sv, "C{a,a}* C{.,.}+ E"},
  };
  checkRows(rows);
}

// Inside brackets the other metacharacters are plain members, and '-' forms a range only between
// two bounds: in "[a-c-e]" the second one follows a finished range and is a member. A class that
// is never closed is accepted.
TEST(CompileExpression, Classes) {
  constexpr CompileRow rows[] = {
      {"[^ab]"sv, "C{a,a}{b,b}! E"},
      {"x[ab]y"sv, "L'x' C{a,a}{b,b} L'y' E"},
      {"[a-c-e]"sv, "C{a,c}{-,-}{e,e} E"},
      {"[-a]"sv, "C{-,-}{a,a} E"},
      {"[\\-a]"sv, "C{-,-}{a,a} E"},  // the escaped '-' is an ordinary member
      {"[\\\\-a]"sv, "C{\\x5C,a} E"}, // an escaped backslash as low bound
      {"[\\]]"sv, "C{],]} E"},
      {"[.*+$[^]"sv, "C{.,.}{*,*}{+,+}{$,$}{[,[}{^,^} E"},
      {"[]"sv, "C E"},
      {"["sv, "C E"},
      {"[^]"sv, "C! E"},
      {"[ab"sv, "C{a,a}{b,b} E"},
      {"^[a]"sv, "C{a,a}^ E"},
      {"[a]$"sv, "C{a,a} E$"},
      {"[a-a]"sv, "C{a,a} E"},
      // A range left open by the end of the class: its low bound and '-'
      // are members.
      {"[ab-]"sv, "C{a,a}{b,b}{-,-} E"},
      {"[a-]"sv, "C{a,a}{-,-} E"},
      {"[a-"sv, "C{a,a}{-,-} E"},
  };
  checkRows(rows);
}

// Refusals come from a quantifier with nothing to repeat, a second quantifier, '^' or ']' out of
// place, a backslash at the end, or a reversed range. In "[a-\\]]" the high bound is the escaped
// ']', 0x5D, which lies below 'a', 0x61.
TEST(CompileExpression, Errors) {
  constexpr CompileRow rows[] = {
      {"**"sv, nullptr},    {"a**"sv, nullptr},     {"a*+"sv, nullptr}, {"^*"sv, nullptr},
      {"*"sv, nullptr},     {"+"sv, nullptr},       {"a^"sv, nullptr},  {"a]"sv, nullptr},
      {"[]]"sv, nullptr},   {"a\\"sv, nullptr},     {"\\"sv, nullptr},  {"[a\\"sv, nullptr},
      {"[z-a]"sv, nullptr}, {"[a-\\]]"sv, nullptr}, {"^^"sv, nullptr},  {"[a]**"sv, nullptr},
      {".**"sv, nullptr},
  };
  checkRows(rows);
}

// A lead byte takes the next byte with it before that byte can act as a metacharacter. A lead byte
// at the very end is kept as a literal byte outside a class, but refused inside one or after a
// backslash.
TEST(CompileExpression, DoubleByteCharacters) {
  constexpr const LeadByteTable* sjis = &shiftJis;
  constexpr CompileRow rows[] = {
      {"\x81\x40*"sv, "C{\\x81@,\\x81@}* E", sjis},
      {"a\x81\x40*"sv, "L'a' C{\\x81@,\\x81@}* E", sjis},
      {"\x81\x40"
       "b*"sv,
       "L'\\x81@' C{b,b}* E", sjis},
      {"\x81$"sv, "L'\\x81$' E", sjis}, // the '$' is a second byte
      {"\x81]"sv, "L'\\x81]' E", sjis},
      {"\x81\\"sv, "L'\\x81\\x5C' E", sjis},
      {"\x81*"sv, "L'\\x81*' E", sjis},
      {"ab\x81"sv, "L'ab\\x81' E", sjis}, // a lead byte last is a literal byte
      {"\\\x81\x40"sv, "L'\\x81@' E", sjis},
      {"[\x81\x40-\x81\x7E]"sv, "C{\\x81@,\\x81~} E", sjis},
      {"[^\x81\x40]"sv, "C{\\x81@,\\x81@}! E", sjis},
      {"[\x81]]"sv, "C{\\x81],\\x81]} E", sjis}, // ']' as a second byte does not close
      {"\x81\x81\x81\x40+"sv, "L'\\x81\\x81' C{\\x81@,\\x81@}+ E", sjis},
      // Without the table the same bytes are single characters.
      {"\x81$"sv, "L'\\x81' E$"},
      {"\x81\x40*"sv, "L'\\x81' C{@,@}* E"},
      {"[a\x81"sv, nullptr, sjis},
      {"[\x81"sv, nullptr, sjis},
      {"x\x81\\]"sv, nullptr, sjis}, // the backslash is a second byte; ']' stands alone
      {"[a-\x81\x40]"sv, nullptr, sjis},
      {"[\x81\x40-a]"sv, nullptr, sjis},
      {"[\x81\x7E-\x81\x40]"sv, nullptr, sjis},
      {"\\\x81"sv, nullptr, sjis}, // the escape waits for a second byte that never comes
  };
  checkRows(rows);
  // Where '-' is a lead byte it opens a double-byte member, never a range, so
  // no member is stored as the single bytes "--" that would then read as a
  // cut double-byte entry (found by fuzz_expression).
  static constexpr LeadByteTable dashLead{{0x2D, 0x2D}};
  // In "[a-]x]" the first ']' is the second byte of the '-' character, so the class runs on to the
  // last ']'. "[a-" is refused because the lead byte has no partner.
  constexpr CompileRow dashRows[] = {
      {"[a-]"sv, "C{a,a}{-],-]} E", &dashLead},
      {"[a-]x]"sv, "C{a,a}{-],-]}{x,x} E", &dashLead},
      {"[a-"sv, nullptr, &dashLead},
  };
  checkRows(dashRows);
}

// Under UTF-8 a valid sequence is one character, in a literal run, before a
// quantifier and in a class; an invalid byte is a character of its own.
TEST(CompileExpression, Utf8Characters) {
  constexpr const LeadByteTable* utf8 = &utf8Characters;
  constexpr CompileRow rows[] = {
      {"caf\xC3\xA9$"sv, "L'caf\\xC3\\xA9' E$", utf8},
      {"a\xC3\xA9*"sv, "L'a' C{\\xC3\\xA9,\\xC3\\xA9}* E", utf8},
      {"\xE2\x82\xAC+"sv, "C{\\xE2\\x82\\xAC,\\xE2\\x82\\xAC}+ E", utf8},
      {"\xC3*"sv, "C{\\xC3,\\xC3}* E", utf8},        // a lead byte without its continuation
      {"\xC3\xA9*"sv, "L'\\xC3' C{\\xA9,\\xA9}* E"}, // bytes without UTF-8
      {"[\xC3\xA0-\xC3\xBF]"sv, "C{\\xC3\\xA0,\\xC3\\xBF} E", utf8},
      {"[a\xF0\x9F\x98\x80]"sv, "C{a,a}{\\xF0\\x9F\\x98\\x80,\\xF0\\x9F\\x98\\x80} E", utf8},
      {"[\xC3\xBF-\xC3\xA0]"sv, nullptr, utf8}, // bounds reversed
      {"[a-\xC3\xA9]"sv, nullptr, utf8},        // bounds of two lengths
      {"[\xC3\xA9-\xE2\x82\xAC]"sv, nullptr, utf8},
      {"\\\xC3\xA9"sv, "L'\\xC3\\xA9' E", utf8},
  };
  checkRows(rows);
}

// Compares stored bytes directly, without the interpretation describeClass adds. The length of 5
// includes the terminator, and the '^' of a negated class leaves no trace in the text.
TEST(CompileExpression, ClassTextBytes) {
  CompiledExpression compiled;
  ASSERT_EQ(compileExpression("[^ab]"sv, compiled, noDoubleBytes), Result::Ok);
  EXPECT_EQ(std::memcmp(compiled.nodes[0].text, "aabb", 5), 0);
  ASSERT_EQ(compileExpression("[\x81\x40-\x81\x7E]"sv, compiled, shiftJis), Result::Ok);
  EXPECT_EQ(std::memcmp(compiled.nodes[0].text, "\x81\x40\x81\x7E", 5), 0);
}

// One object is compiled into repeatedly with no freeExpression between the calls, so both success
// and refusal must replace what it held before.
TEST(CompileExpression, FailureAndReuseLeaveNoStaleState) {
  CompiledExpression compiled;
  ASSERT_EQ(compileExpression("abc"sv, compiled, noDoubleBytes), Result::Ok);
  EXPECT_EQ(compileExpression("a**"sv, compiled, noDoubleBytes), Result::Refused);
  EXPECT_EQ(compiled.nodes, nullptr);
  EXPECT_EQ(compiled.textStorage, nullptr);
  EXPECT_EQ(compiled.nodeCount, 0);
  ASSERT_EQ(compileExpression("x"sv, compiled, noDoubleBytes), Result::Ok);
  EXPECT_EQ(describe(compiled, noDoubleBytes), "L'x' E");
  freeExpression(compiled);
  EXPECT_EQ(compiled.nodeCount, 0);
  freeExpression(compiled); // harmless when empty
  EXPECT_EQ(compiled.nodes, nullptr);
}

// The "**" after the zero byte would be refused if it were read, so the Ok result shows that
// compilation stopped there although the view is longer.
TEST(CompileExpression, EndsAtTheFirstZeroByte) {
  CompiledExpression compiled;
  ASSERT_EQ(compileExpression("ab\0**"sv, compiled, noDoubleBytes), Result::Ok);
  EXPECT_EQ(describe(compiled, noDoubleBytes), "L'ab' E");
}

// The final '$' stays in the text and the end node has no AtEnd flag. An empty literal still
// yields a literal node, whereas compileExpression gives the end node alone for "".
TEST(LiteralExpression, TakesEveryByteLiterally) {
  CompiledExpression compiled;
  ASSERT_EQ(literalExpression("^a.*[$"sv, compiled), Result::Ok);
  EXPECT_EQ(describe(compiled, noDoubleBytes), "L'^a.*[$' E");
  ASSERT_EQ(literalExpression(""sv, compiled), Result::Ok);
  EXPECT_EQ(describe(compiled, noDoubleBytes), "L'' E");
}

// Bad input: any bytes give a result and a well-formed node list.
TEST(CompileExpression, AnyBytesGiveAResult) {
  for (const LeadByteTable* table : {&noDoubleBytes, &shiftJis}) {
    // Starts at 1 because a zero byte would end the expression early.
    for (int byte = 1; byte < 256; ++byte) {
      const char b = static_cast<char>(byte);
      // Puts the byte in each position where it may be read differently: alone, after and before a
      // letter, in an open class, as a high bound, after a backslash, before a quantifier, and in
      // a long run.
      for (const std::string& expression :
           {std::string(1, b), std::string("a") + b, std::string(1, b) + "a", std::string("[") + b,
            std::string("[a-") + b, std::string("\\") + b, std::string(1, b) + "*",
            std::string(259, b)}) {
        CompiledExpression compiled;
        if (compileExpression(expression, compiled, *table) == Result::Ok)
          checkInvariants(compiled, expression.size(), "byte " + std::to_string(byte));
      }
    }
  }
}

TEST(CompileExpression, RandomExpressionsKeepTheInvariants) {
  // Metacharacters are mixed with lead bytes and 0x40, a possible second byte, so that pairs form
  // across any of them when shiftJis is in use.
  constexpr std::string_view alphabet = "ab-^$.*+[]\\\x81\x40\xE0";
  // The seed is fixed and the generator's sequence is set by the standard, so a failing round
  // comes back on every run.
  std::mt19937 random(20261222);
  for (int round = 0; round < 20000; ++round) {
    std::string expression(random() % 300, ' ');
    for (char& c : expression)
      c = alphabet[random() % alphabet.size()];
    for (const LeadByteTable* table : {&noDoubleBytes, &shiftJis}) {
      CompiledExpression compiled;
      if (compileExpression(expression, compiled, *table) == Result::Ok)
        checkInvariants(compiled, expression.size(), expression);
      else
        EXPECT_EQ(compiled.nodes, nullptr);
    }
  }
}

TEST(CompileExpression, LongExpressions) {
  struct LongRow {
    std::string expression;
    Result result;
    std::int32_t nodeCount;
  };
  // The counts follow from the node rules: 4000 dots give an empty literal and a '.' node each,
  // plus the end node, 8001 in all. In the last row 3999 '$' form one anchored literal and the
  // final one sets AtEnd, leaving two nodes.
  const LongRow rows[] = {
      {std::string(4000, '.'), Result::Ok, 8001}, // every byte of textStorage used
      {std::string(4000, '['), Result::Ok, 2},    // the first class swallows the rest
      {"[" + std::string(4000, 'a') + "]", Result::Ok, 2},
      {std::string(4000, 'a') + "\\", Result::Refused, 0},
      {std::string(4000, '\x81'), Result::Ok, 2},
      {"^" + std::string(4000, '$'), Result::Ok, 2},
  };
  for (const auto& row : rows) {
    CompiledExpression compiled;
    ASSERT_EQ(compileExpression(row.expression, compiled, shiftJis), row.result);
    EXPECT_EQ(compiled.nodeCount, row.nodeCount);
    // A refused row has no nodes to check, and its count of 0 has already been compared.
    if (row.result == Result::Ok)
      checkInvariants(compiled, row.expression.size(), row.expression.substr(0, 8));
  }
}

} // namespace
