// Lead bytes: the one range type and the one test of a byte against ranges,
// shared by both platforms and by everything above them that reads
// double-byte text. Below every layer, since both os/ and match/ read it.
#pragma once

#include <array>
#include <span>

// LeadByteRange: the bytes from low to high (inclusive) open a double-byte
// character.
struct LeadByteRange {
  unsigned char low;
  unsigned char high;
  bool operator==(const LeadByteRange&) const = default;
};

// LeadByteTable: DosQueryDBCSEnv's 16-byte vector: up to seven ranges, ended
// by the first range holding a zero byte. All zero: no double-byte characters.
struct LeadByteTable {
  std::array<LeadByteRange, 8> ranges{};
  bool utf8 = false; // code page 1208: a character is a UTF-8 sequence of one to four bytes
  bool operator==(const LeadByteTable&) const = default;
};

// isLeadByte: true when the byte lies in one of the ranges before the first
// that holds a zero byte (so the byte 0 never does).
constexpr bool isLeadByte(unsigned char byte, std::span<const LeadByteRange> ranges) {
  for (const LeadByteRange& range : ranges) {
    if (range.low == 0 || range.high == 0)
      return false;
    if (range.low <= byte && byte <= range.high)
      return true;
  }
  return false;
}

constexpr bool isLeadByte(unsigned char byte, const LeadByteTable& table) {
  return isLeadByte(byte, table.ranges);
}
