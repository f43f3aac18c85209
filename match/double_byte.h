// Characters of the current code page: a double-byte character set, where a
// lead byte and the byte after it are one character, or UTF-8 (code page
// 1208), where a valid sequence of two to four bytes is. characterLength is
// the one place that decides where a character ends; every operation here,
// the expression compiler and the matcher ask it. Also the one meaning of
// "ignoring case" in quelp: only the 26 ASCII letters fold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/lead_byte_table.h"
#include "base/utf8.h"

// characterLength: the bytes of the character that starts at text[at]
// (at < text.size()): 2 for a lead byte of a double-byte code page, even
// one whose second byte the text's end cuts off; under UTF-8 the length of
// a valid sequence, so a byte that is no part of one is a character of its
// own; else 1. Inline: the matcher asks it for every byte it compares.
inline std::size_t characterLength(std::string_view text, std::size_t at,
                                   const LeadByteTable& table) {
  // An ASCII byte is a character of its own under UTF-8, and most are ASCII.
  if (table.utf8)
    return static_cast<unsigned char>(text[at]) < 0x80 ? 1 : utf8Length(text, at);
  return isLeadByte(static_cast<unsigned char>(text[at]), table) ? 2 : 1;
}

// findLastChar: position of the first byte of the last character equal to ch
// (lead byte in the low eight bits, second byte in the high), or npos. A lead
// byte in the last position pairs with the terminator that follows the text.
std::size_t findLastChar(std::string_view text, std::uint16_t ch, const LeadByteTable& table);

// compareFolded: compares n bytes, ASCII letters folded except the bytes
// after the first of a character of a; 0 or the first difference. Both
// texts hold at least n bytes.
int compareFolded(const unsigned char* a, const unsigned char* b, std::size_t n,
                  const LeadByteTable& table);

inline constexpr std::uint16_t backslashChar = 0x005C;

// foldAscii: 'a'..'z' to 'A'..'Z', every other byte unchanged.
constexpr unsigned char foldAscii(unsigned char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte & ~0x20) : byte;
}

// equalsFolded: the two texts are equal byte for byte, ASCII letters folded.
bool equalsFolded(std::string_view a, std::string_view b);
