#include "match/double_byte.h"

#include <gtest/gtest.h>

#include <string_view>

#include "tests/match/lead_byte_tables.h"

namespace {

using namespace std::string_view_literals;

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

struct LengthRow {
  std::string_view text;
  std::size_t at;
  std::size_t utf8;     // under code page 1208
  std::size_t shiftJis; // under code page 932
};

// One function decides where a character ends, for the double-byte code
// pages and UTF-8 alike.
TEST(CharacterLength, DoubleByteAndUtf8) {
  constexpr LengthRow rows[] = {
      {"a"sv, 0, 1, 1},
      {"\xC3\xA9"sv, 0, 2, 1},
      {"\xC3\xA9"sv, 1, 1, 1},     // a continuation byte alone
      {"\xE2\x82\xAC"sv, 0, 3, 2}, // 0xE2 is a lead byte of code page 932
      {"\xF0\x9F\x98\x80"sv, 0, 4, 2},
      {"\xF4\x8F\xBF\xBF"sv, 0, 4, 2}, // U+10FFFF, the last code point
      {"\xC2\x80"sv, 0, 2, 1},         // U+0080 is a character, if not a safe one
      {"\xC3"sv, 0, 1, 1},             // cut off by the end
      {"\x81"sv, 0, 1, 2},             // a lead byte of 932 counts two even when cut off
      {"\xE2\x82"sv, 0, 1, 2},
      {"\xC3\x41"sv, 0, 1, 1}, // no continuation
      {"\xC0\x80"sv, 0, 1, 1}, // overlong forms
      {"\xC1\xBF"sv, 0, 1, 1},
      {"\xE0\x9F\xBF"sv, 0, 1, 2},
      {"\xF0\x8F\xBF\xBF"sv, 0, 1, 2},
      {"\xED\xA0\x80"sv, 0, 1, 2},     // a surrogate
      {"\xED\x9F\xBF"sv, 0, 3, 2},     // U+D7FF, just below them
      {"\xF4\x90\x80\x80"sv, 0, 1, 2}, // above U+10FFFF
      {"\xF5\x80\x80\x80"sv, 0, 1, 2},
      {"\xFF"sv, 0, 1, 1},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(characterLength(row.text, row.at, utf8Characters), row.utf8) << row.text;
    EXPECT_EQ(characterLength(row.text, row.at, shiftJis), row.shiftJis) << row.text;
    EXPECT_EQ(characterLength(row.text, row.at, noDoubleBytes), 1u) << row.text;
  }
}

struct LastCharRow {
  std::string_view text;
  std::uint16_t ch;
  std::size_t expected;
};

TEST(FindLastChar, SkipsSecondBytes) {
  constexpr auto none = std::string_view::npos;
  constexpr LastCharRow rows[] = {
      {"C:\x5C\x95\x5CX"sv, backslashChar, 2},
      {"A\x5C"
       "B\x5C"sv,
       backslashChar, 3},
      {"ABC"sv, backslashChar, none},
      {""sv, backslashChar, none},
      {"\x95\x5C"sv, 0x5C95, 0},
      {"\x95\x5C"sv, 0x955C, none},
      // The high byte of ch is not compared for a single-byte character.
      {"a\x5C"
       "b"sv,
       0xFF5C, 1},
      // A lead byte last pairs with the terminator, here the end of the view.
      {"a\x95"sv, 0x0095, 1},
      {"a\x95"sv, 0x5C95, none},
      // Zero bytes inside the range are ordinary characters.
      {"\x5C\0x"sv, 0x0000, 1},
  };
  for (const auto& row : rows)
    EXPECT_EQ(findLastChar(row.text, row.ch, shiftJis), row.expected) << row.text;
  EXPECT_EQ(findLastChar("C:\x5C\x95\x5CX"sv, backslashChar, noDoubleBytes), 4u);
}

// Under UTF-8 and single-byte code pages an ASCII byte is always a character
// of its own, whatever stands around it: valid sequences, stray continuation
// bytes, a lead byte the text's end cuts off.
TEST(FindLastChar, AsciiWithoutLeadBytes) {
  constexpr auto none = std::string_view::npos;
  constexpr LastCharRow rows[] = {
      {"\xE2\x94\x80\x5Cx"sv, backslashChar, 3},
      {"\x5C\xC3"sv, backslashChar, 0},
      {"a\x5C\x80\x5C"sv, backslashChar, 3},
      {"\xC3\xA9\xC3\xA9"sv, backslashChar, none},
      {""sv, backslashChar, none},
      {"\x5C\0x"sv, 0x0000, 1},
  };
  for (const LeadByteTable& table : {utf8Characters, noDoubleBytes})
    for (const auto& row : rows)
      EXPECT_EQ(findLastChar(row.text, row.ch, table), row.expected) << row.text;
}

struct CompareRow {
  std::string_view a;
  std::string_view b;
  std::size_t n;
  int expected;
};

TEST(CompareFolded, FoldsAsciiLettersOutsideDoubleByteCharacters) {
  constexpr CompareRow rows[] = {
      {"abc"sv, "ABC"sv, 3, 0},
      {"abd"sv, "ABC"sv, 3, 1},
      {"abc"sv, "xyz"sv, 0, 0},
      {"\x81\x61"sv, "\x81\x41"sv, 2, 0x20}, // a second byte is not folded
      {"a\0x"sv, "A\0y"sv, 3, -1},           // zero bytes do not stop the walk
      {"[]"sv, "{}"sv, 1, '[' - '{'},        // only the 26 letters fold
      {"\xE0\x41"
       "b"sv,
       "\xE0\x41"
       "B"sv,
       3, 0},
  };
  for (const auto& row : rows)
    EXPECT_EQ(compareFolded(bytes(row.a), bytes(row.b), row.n, shiftJis), row.expected) << row.a;
  // Without a double-byte table every letter folds.
  EXPECT_EQ(compareFolded(bytes("\x81\x61"sv), bytes("\x81\x41"sv), 2, noDoubleBytes), 0);
}

TEST(AsciiFolding, OnlyTheTwentySixLettersFold) {
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<unsigned char>(byte);
    const unsigned char expected = byte >= 'a' && byte <= 'z' ? b - 0x20 : b;
    EXPECT_EQ(foldAscii(b), expected) << byte;
  }
  EXPECT_TRUE(equalsFolded("C:\\OS2\\"sv, "c:\\os2\\"sv));
  EXPECT_FALSE(equalsFolded("@"sv, "`"sv)); // 0x40 and 0x60 differ only in bit 0x20
  EXPECT_FALSE(equalsFolded("abc"sv, "ab"sv));
  EXPECT_FALSE(equalsFolded("\xE4"sv, "\xC4"sv));
}

} // namespace

namespace {} // namespace
