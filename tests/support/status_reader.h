// The process-status buffer read as a caller reads it, written from the
// port's table of offsets with the numbers themselves, so that it shares no
// constant with the platforms that write the buffer or the program that
// walks it:
//   header          u32 at 4: byte offset of the first process record
//   process record  u32 at 0: type, 3 ends the records
//                   u32 at 4: byte offset of its first thread record
//                   u16 at 8 and 12: pid, low and high half
//                   u16 at 10 and 14: parent pid, low and high half
//                   u16 at 24: module handle; u16 at 26: thread records
//   thread record   28 bytes; the next process record follows the last
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr std::size_t statusHeaderBytes = 16;
inline constexpr std::size_t statusRecordBytes = 32;

// StatusEntry: one process record.
struct StatusEntry {
  std::uint32_t pid;
  std::uint32_t parentPid;
  std::uint16_t moduleHandle;
  std::uint16_t threadCount;
  bool operator==(const StatusEntry&) const = default;
};

// readStatusRecords: the process records of a filled buffer in chain order;
// ended false when a record would leave the buffer, or the chain would not
// move forward, before an end record.
std::vector<StatusEntry> readStatusRecords(std::span<const unsigned char> buffer, bool& ended);

// SnapshotRow: a record and the module name its handle gives.
struct SnapshotRow {
  StatusEntry entry;
  std::string moduleName; // "" when DosQueryModuleName failed
  bool moduleQueryFailed;
};

// querySnapshot: DosQProcStatus into a buffer grown as the program grows it
// until the records fit, read with their module names (through the platform
// the test links); rc is the last call's code, the rows empty unless it is 0.
std::vector<SnapshotRow> querySnapshot(std::uint32_t& rc, bool& ended);
