// Double-byte characters: the lead-byte table of the current code page and
// the operations that step over a lead byte and its second byte as one
// character. Also the one meaning of "ignoring case" in quelp: only the 26
// ASCII letters fold.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// LeadByteTable: up to seven (lowest, highest) lead-byte ranges, ended by the
// first pair holding a zero byte. All zero: no double-byte characters.
struct LeadByteTable {
  std::array<unsigned char, 16> bytes{};
};

// loadLeadByteTable: fills the table from DosQueryDBCSEnv; the table on
// success, null on failure (the table then reads all zero). A system vector
// with more ranges than fit keeps its first seven and the terminator.
LeadByteTable* loadLeadByteTable(LeadByteTable& table, std::size_t size = 16);

// isLeadByte: 1 when the byte opens a double-byte character.
int isLeadByte(unsigned char byte, const LeadByteTable& table);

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
