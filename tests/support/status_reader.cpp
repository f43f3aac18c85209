/*
 * Walks the chain of process records by byte offset, combining bytes low first.
 */
#include "tests/support/status_reader.h"

namespace {

std::uint32_t u16At(std::span<const unsigned char> buffer, std::size_t at) {
  return buffer[at] | std::uint32_t{buffer[at + 1]} << 8;
}

std::uint32_t u32At(std::span<const unsigned char> buffer, std::size_t at) {
  return u16At(buffer, at) | u16At(buffer, at + 2) << 16;
}

} // namespace

std::vector<StatusEntry> readStatusRecords(std::span<const unsigned char> buffer, bool& ended) {
  std::vector<StatusEntry> entries;
  ended = false;
  if (buffer.size() < 8)
    return entries;
  // A whole record must fit before any field is read.
  for (std::size_t at = u32At(buffer, 4); at + statusRecordBytes <= buffer.size();) {
    if (u32At(buffer, at) == 3) {
      ended = true;
      break;
    }
    // Pid 70000 is stored as 4464 at 8 and 1 at 12.
    entries.push_back({u16At(buffer, at + 8) | u16At(buffer, at + 12) << 16,
                       u16At(buffer, at + 10) | u16At(buffer, at + 14) << 16,
                       static_cast<std::uint16_t>(u16At(buffer, at + 24)),
                       static_cast<std::uint16_t>(u16At(buffer, at + 26))});
    // Threads at 48, two of them: the next record is at 48 + 56 = 104.
    const std::size_t next = std::size_t{u32At(buffer, at + 4)} + 28 * entries.back().threadCount;
    // An offset that does not advance would loop forever.
    if (next <= at)
      break;
    at = next;
  }
  return entries;
}
