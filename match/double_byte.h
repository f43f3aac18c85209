// Double-byte characters: the operations that step over a lead byte and its
// second byte as one character, over the lead-byte table of the current code
// page (LeadByteTable and isLeadByte, in base/).
// Also the one meaning of "ignoring case" in quelp: only the 26 ASCII
// letters fold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/lead_byte_table.h"

// isDoubleByteAt: 1 when a double-byte character starts exactly at offset,
// walking characters from the start of the text (offset < text.size()).
int isDoubleByteAt(std::string_view text, std::size_t offset, const LeadByteTable& table);

// findLastChar: position of the first byte of the last character equal to ch
// (lead byte in the low eight bits, second byte in the high), or npos. A lead
// byte in the last position pairs with the terminator that follows the text.
std::size_t findLastChar(std::string_view text, std::uint16_t ch, const LeadByteTable& table);

// compareFolded: compares n bytes, ASCII letters folded except the second
// byte of a double-byte character of a; 0 or the first difference. Both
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
