/*
 * Serialises process records into a byte buffer: a header pointing at the first record, each
 * record with zeroed space for its threads, then an end record. One write position advances by
 * whole records, so a list cut short can still be walked. Numbers are stored low byte first,
 * whatever the machine's own order.
 */
#include "os/status_buffer.h"

#include <cstring>

namespace {

void writeU16(std::span<unsigned char> buffer, std::size_t offset, std::uint16_t value) {
  buffer[offset] = static_cast<unsigned char>(value & 0xFF);
  buffer[offset + 1] = static_cast<unsigned char>(value >> 8);
}

void writeU32(std::span<unsigned char> buffer, std::size_t offset, std::uint32_t value) {
  writeU16(buffer, offset, static_cast<std::uint16_t>(value & 0xFFFF));
  writeU16(buffer, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

} // namespace

APIRET writeStatusBuffer(std::span<unsigned char> buffer, std::span<const StatusRecord> records) {
  using namespace statusLayout;
  // Under 48 bytes nothing is written. From 48 up, limit is at least headerSize, so the unsigned
  // limit - at below cannot wrap.
  if (buffer.size() < headerSize + processRecordSize)
    return ERROR_BUFFER_OVERFLOW;
  std::memset(buffer.data(), 0, headerSize);
  writeU32(buffer, firstProcessOffset, headerSize);
  std::size_t at = headerSize;
  // Room is always kept for the end record behind the last whole record.
  const std::size_t limit = buffer.size() - processRecordSize;
  APIRET rc = NO_ERROR;
  for (const StatusRecord& record : records) {
    const std::size_t size = processRecordSize + threadRecordSize * record.threadCount;
    // With 100 bytes, limit is 68: a record without threads (32) fits the 52 left at 16, but a
    // second, at 48, finds only 20 and overflows.
    if (size > limit - at) {
      rc = ERROR_BUFFER_OVERFLOW;
      break;
    }
    std::memset(buffer.data() + at, 0, size);
    writeU32(buffer, at + recordType, processRecordType);
    writeU32(buffer, at + threadOffset, static_cast<std::uint32_t>(at + processRecordSize));
    writeU16(buffer, at + pidLow, static_cast<std::uint16_t>(record.pid & 0xFFFF));
    writeU16(buffer, at + parentPidLow, static_cast<std::uint16_t>(record.parentPid & 0xFFFF));
    writeU16(buffer, at + pidHigh, static_cast<std::uint16_t>(record.pid >> 16));
    writeU16(buffer, at + parentPidHigh, static_cast<std::uint16_t>(record.parentPid >> 16));
    writeU16(buffer, at + moduleHandle, record.moduleHandle);
    writeU16(buffer, at + threadCount, record.threadCount);
    at += size;
  }
  std::memset(buffer.data() + at, 0, processRecordSize);
  writeU32(buffer, at + recordType, endRecordType);
  writeU32(buffer, at + threadOffset, static_cast<std::uint32_t>(at + processRecordSize));
  return rc;
}
