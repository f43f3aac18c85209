/*
 * Walks text from its start to tell lead bytes from second bytes, since a byte's role depends on
 * what precedes it. The two comparisons differ: compareFolded tracks lead bytes, equalsFolded
 * folds without a table.
 */
#include "match/double_byte.h"

#include <cstring>

int isDoubleByteAt(std::string_view text, std::size_t offset, const LeadByteTable& table) {
  if (offset >= text.size())
    return 0;
  std::size_t p = 0;
  // The walk ends past offset, and exactly two past only if a pair began there. With lead byte
  // 0x81, text 81 41 gives 1 at offset 0 and 0 at offset 1.
  while (p <= offset)
    p += isLeadByte(static_cast<unsigned char>(text[p]), table) ? 2 : 1;
  return p == offset + 2 ? 1 : 0;
}

std::size_t findLastChar(std::string_view text, std::uint16_t ch, const LeadByteTable& table) {
  const auto low = static_cast<unsigned char>(ch & 0xFF);
  const auto high = static_cast<unsigned char>(ch >> 8);
  std::size_t result = std::string_view::npos;
  std::size_t p = 0;
  while (p < text.size()) {
    const auto first = static_cast<unsigned char>(text[p]);
    if (isLeadByte(first, table)) {
      const auto second = p + 1 < text.size() ? static_cast<unsigned char>(text[p + 1]) : 0;
      if (first == low && second == high)
        result = p;
      p += 2;
    } else {
      // Only the low byte is compared here; the high byte of ch is ignored for a single-byte
      // character.
      if (first == low)
        result = p;
      p += 1;
    }
  }
  return result;
}

int compareFolded(const unsigned char* a, const unsigned char* b, std::size_t n,
                  const LeadByteTable& table) {
  bool afterLead = false;
  for (std::size_t i = 0; i < n; ++i) {
    int x = a[i];
    int y = b[i];
    // Second bytes compare unfolded, so 81 61 and 81 41 differ by 0x20.
    if (afterLead) {
      afterLead = false;
    } else {
      const bool aLead = isLeadByte(a[i], table);
      if (!aLead)
        x = foldAscii(a[i]);
      if (!isLeadByte(b[i], table))
        y = foldAscii(b[i]);
      afterLead = aLead;
    }
    if (x != y)
      return x - y;
  }
  return 0;
}

bool equalsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (foldAscii(static_cast<unsigned char>(a[i])) != foldAscii(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}
