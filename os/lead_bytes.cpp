/*
 * Turns the system's lead-byte vector into a zero-terminated table of ranges, and lays given
 * ranges out again as such a vector.
 */
#include "os/lead_bytes.h"

namespace {

constexpr std::uint32_t utf8CodePage = 1208;

} // namespace

APIRET loadLeadByteTable(LeadByteTable& table, std::size_t size) {
  table = LeadByteTable{};
  if (size > sizeof table.ranges)
    size = sizeof table.ranges;
  // Query into a larger area so that a long system vector cannot write past
  // the table, then copy whole ranges only.
  char vector[64] = {};
  const COUNTRYCODE current{0, 0};
  if (const APIRET rc = DosQueryDBCSEnv(sizeof vector, &current, vector); rc != NO_ERROR)
    return rc;
  // One pair stays back for the zero terminator: 8 bytes give 8 / 2 - 1 = 3 ranges; below 2 the
  // subtraction would wrap.
  const std::size_t maxRanges = size >= 2 ? size / 2 - 1 : 0;
  for (std::size_t range = 0; range < maxRanges; ++range) {
    const auto low = static_cast<unsigned char>(vector[2 * range]);
    const auto high = static_cast<unsigned char>(vector[2 * range + 1]);
    if (low == 0 || high == 0)
      break;
    table.ranges[range] = {low, high};
  }
  std::uint32_t codePages[1] = {};
  std::uint32_t count = 0;
  // A failed or empty code page query only leaves utf8 false; the ranges already copied still
  // return NO_ERROR.
  table.utf8 = DosQueryCp(sizeof codePages, codePages, &count) == NO_ERROR && count > 0 &&
               codePages[0] == utf8CodePage;
  return NO_ERROR;
}

APIRET writeLeadByteVector(std::span<const LeadByteRange> ranges, std::uint32_t size,
                           char* buffer) {
  // Two ranges need 2 * 2 + 2 = 6 bytes; checking before the first write leaves the buffer
  // untouched on overflow.
  if (size < 2 * ranges.size() + 2)
    return ERROR_BUFFER_OVERFLOW;
  std::size_t at = 0;
  for (const LeadByteRange& range : ranges) {
    buffer[at++] = static_cast<char>(range.low);
    buffer[at++] = static_cast<char>(range.high);
  }
  buffer[at++] = 0;
  buffer[at] = 0;
  return NO_ERROR;
}
