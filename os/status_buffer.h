// The process-status buffer that DosQProcStatus fills, as this port lays it
// out: OS/2's layout for every field quelp reads, with 32-bit ids (high
// halves at offsets 12 and 14) and byte offsets from the buffer's start in
// place of flat pointers. Values are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "os/os2.h"

namespace statusLayout {
inline constexpr std::size_t headerSize = 16;
inline constexpr std::size_t firstProcessOffset = 4; // u32 in the header
inline constexpr std::size_t processRecordSize = 32;
inline constexpr std::size_t threadRecordSize = 28;
inline constexpr std::uint32_t endRecordType = 3;
inline constexpr std::uint32_t processRecordType = 1;
// Offsets inside a process record.
inline constexpr std::size_t recordType = 0;     // u32
inline constexpr std::size_t threadOffset = 4;   // u32, from the buffer's start
inline constexpr std::size_t pidLow = 8;         // u16
inline constexpr std::size_t parentPidLow = 10;  // u16
inline constexpr std::size_t pidHigh = 12;       // u16
inline constexpr std::size_t parentPidHigh = 14; // u16
inline constexpr std::size_t moduleHandle = 24;  // u16
inline constexpr std::size_t threadCount = 26;   // u16
} // namespace statusLayout

// StatusRecord: what a platform knows of one process when it fills the buffer.
struct StatusRecord {
  std::uint32_t pid;
  std::uint32_t parentPid;
  std::uint16_t moduleHandle;
  std::uint16_t threadCount; // thread records written after the process record
};

// writeStatusBuffer: lays the records out in order and ends them with an end
// record; returns ERROR_BUFFER_OVERFLOW, with the whole records that fit and
// an end record, when they do not all fit.
APIRET writeStatusBuffer(std::span<unsigned char> buffer, std::span<const StatusRecord> records);

// readU16, readU32: little-endian fields; the caller keeps them in bounds.
// Inline: the walk of a large system reads several for every process.
inline std::uint16_t readU16(std::span<const unsigned char> buffer, std::size_t offset) {
  return static_cast<std::uint16_t>(buffer[offset] | (buffer[offset + 1] << 8));
}

inline std::uint32_t readU32(std::span<const unsigned char> buffer, std::size_t offset) {
  return readU16(buffer, offset) | (static_cast<std::uint32_t>(readU16(buffer, offset + 2)) << 16);
}
