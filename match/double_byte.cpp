#include "match/double_byte.h"

#include <cstring>

std::size_t findLastChar(std::string_view text, std::uint16_t ch, const LeadByteTable& table) {
  const auto low = static_cast<unsigned char>(ch & 0xFF);
  const auto high = static_cast<unsigned char>(ch >> 8);
  // Without lead bytes no character but itself holds an ASCII byte (under
  // UTF-8 every byte of a longer character is 80 or above): the last such
  // byte is the answer, found without walking the characters.
  const bool noLeadBytes = table.ranges[0].low == 0 || table.ranges[0].high == 0;
  if (high == 0 && low < 0x80 && (table.utf8 || noLeadBytes)) {
    if (text.empty())
      return std::string_view::npos; // whose data may be null, which memrchr takes not
    const void* found = ::memrchr(text.data(), low, text.size());
    return found == nullptr
               ? std::string_view::npos
               : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
  }
  std::size_t result = std::string_view::npos;
  std::size_t p = 0;
  while (p < text.size()) {
    const auto first = static_cast<unsigned char>(text[p]);
    const std::size_t length = characterLength(text, p, table);
    if (length == 1) {
      if (first == low)
        result = p;
    } else if (length == 2) {
      const auto second = p + 1 < text.size() ? static_cast<unsigned char>(text[p + 1]) : 0;
      if (first == low && second == high)
        result = p;
    }
    p += length;
  }
  return result;
}

int compareFolded(const unsigned char* a, const unsigned char* b, std::size_t n,
                  const LeadByteTable& table) {
  const std::string_view aText(reinterpret_cast<const char*>(a), n);
  const std::string_view bText(reinterpret_cast<const char*>(b), n);
  std::size_t exactUntil = 0; // bytes before this one continue a character of a
  for (std::size_t i = 0; i < n; ++i) {
    int x = a[i];
    int y = b[i];
    if (i >= exactUntil) {
      const std::size_t aLength = characterLength(aText, i, table);
      if (aLength == 1)
        x = foldAscii(a[i]);
      if (characterLength(bText, i, table) == 1)
        y = foldAscii(b[i]);
      exactUntil = i + aLength;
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
