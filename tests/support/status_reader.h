// The process-status buffer read and written as a caller sees it, from the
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
inline constexpr std::size_t statusThreadBytes = 28;

// ListedProcess: one process record of a buffer, and the module name its
// handle gives where the names were asked for.
struct ListedProcess {
  std::uint32_t pid = 0;
  std::uint32_t parentPid = 0;
  std::uint16_t moduleHandle = 0;
  std::uint16_t threadCount = 0;
  std::string moduleName{};       // "" when not asked for, or DosQueryModuleName failed
  bool moduleQueryFailed = false; // DosQueryModuleName failed
  bool operator==(const ListedProcess&) const = default;
};

// readStatusRecords: the process records of a filled buffer in chain order,
// without names. The walk ends at the end record (ended true), and before a
// record, or its thread records, that would leave the buffer; it also ends
// after a record whose next one would not lie after it.
std::vector<ListedProcess> readStatusRecords(std::span<const unsigned char> buffer, bool& ended);

// writeStatusRecords: a buffer of size bytes (zeros past the records) that
// holds the records in order, each followed by its thread records, and an
// end record; empty when they do not all fit.
std::vector<unsigned char> writeStatusRecords(const std::vector<ListedProcess>& records,
                                              std::size_t size);

// putU16, putU32: a little-endian field written into a buffer of the test's own.
void putU16(std::vector<unsigned char>& buffer, std::size_t at, std::uint32_t value);
void putU32(std::vector<unsigned char>& buffer, std::size_t at, std::uint32_t value);

// listProcesses: readStatusRecords with the module names (through the
// platform the test links).
std::vector<ListedProcess> listProcesses(std::span<const unsigned char> buffer, bool& ended);

// querySnapshot: DosQProcStatus into a buffer grown as the program grows it
// until the records fit, listed with their names; rc is the last call's
// code, the list empty unless it is 0.
std::vector<ListedProcess> querySnapshot(std::uint32_t& rc, bool& ended);

// findListed: the first process listed with the pid, or null.
const ListedProcess* findListed(const std::vector<ListedProcess>& listed, std::uint32_t pid);
