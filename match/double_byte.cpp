#include "match/double_byte.h"

#include <cstring>

#include "os/os2.h"

LeadByteTable* loadLeadByteTable(LeadByteTable& table, std::size_t size) {
  table.bytes.fill(0);
  if (size > table.bytes.size())
    size = table.bytes.size();
  // Query into a larger area so that a long system vector cannot write past
  // the table, then copy whole ranges only.
  char vector[64] = {};
  const COUNTRYCODE current{0, 0};
  if (DosQueryDBCSEnv(sizeof vector, &current, vector) != NO_ERROR)
    return nullptr;
  const std::size_t maxRanges = size >= 2 ? size / 2 - 1 : 0;
  for (std::size_t range = 0; range < maxRanges; ++range) {
    const auto low = static_cast<unsigned char>(vector[2 * range]);
    const auto high = static_cast<unsigned char>(vector[2 * range + 1]);
    if (low == 0 || high == 0)
      break;
    table.bytes[2 * range] = low;
    table.bytes[2 * range + 1] = high;
  }
  return &table;
}

int isLeadByte(unsigned char byte, const LeadByteTable& table) {
  for (std::size_t i = 0; i + 1 < table.bytes.size(); i += 2) {
    const unsigned char low = table.bytes[i];
    const unsigned char high = table.bytes[i + 1];
    if (low == 0 || high == 0)
      return 0;
    if (low <= byte && byte <= high)
      return 1;
  }
  return 0;
}

int isDoubleByteAt(std::string_view text, std::size_t offset, const LeadByteTable& table) {
  if (offset >= text.size())
    return 0;
  std::size_t p = 0;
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
