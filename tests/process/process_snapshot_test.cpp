/*
 * Tests the walk that turns a status buffer into a process table. Most buffers are laid out by
 * writeStatusBuffer and then damaged in one field if the test needs it; the last test fills them
 * with noise. Damage is not an error to the walk: it returns Ok and keeps the entries that were
 * complete before the chain broke.
 */
#include "process/process_snapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "os/status_buffer.h"

namespace {

using Buffer = std::vector<unsigned char>;

Buffer laidOut(std::vector<StatusRecord> records, std::size_t size = 0xFF00) {
  Buffer buffer(size);
  writeStatusBuffer(buffer, records);
  return buffer;
}

// Walks the buffer and returns the pids in table order. It also checks on the way that the walk
// marks no entry.
std::vector<std::int32_t> walkedPids(const Buffer& buffer) {
  ProcessTable table;
  EXPECT_EQ(walkStatusBuffer(buffer, table), Result::Ok);
  std::vector<std::int32_t> pids;
  for (const auto& entry : table) {
    pids.push_back(entry.pid);
    EXPECT_EQ(entry.marked, 0);
  }
  return pids;
}

// Writes the value with its lowest byte first, whatever the byte order of the machine running the
// test.
void putU32(Buffer& buffer, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    buffer[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

TEST(StatusWalk, RecordsInOrderWithThreadsAndWideIds) {
  // The second record has three threads, so the third is found only if the walk steps over the
  // thread records.
  const Buffer buffer =
      laidOut({{1, 0, 1, 0}, {70000, 1, 2, 3}, {5, 4194303, 3, 0}, {5, 1, 3, 100}});
  ProcessTable table;
  ASSERT_EQ(walkStatusBuffer(buffer, table), Result::Ok);
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[1].pid, 70000);
  EXPECT_EQ(table[1].parentPid, 1);
  EXPECT_EQ(table[2].parentPid, 4194303);
  // Two processes with the same id stay two entries, in snapshot order.
  EXPECT_EQ(table[3].pid, 5);
}

TEST(StatusWalk, FirstRecordOfTheEndTypeGivesAnEmptyTable) {
  EXPECT_TRUE(walkedPids(laidOut({})).empty());
}

TEST(StatusWalk, OverflowKeepsTheWholeRecordsThatFit) {
  std::vector<StatusRecord> records(3000, StatusRecord{7, 1, 1, 0});
  Buffer buffer(0xFF00);
  EXPECT_EQ(writeStatusBuffer(buffer, records), ERROR_BUFFER_OVERFLOW);
  const auto pids = walkedPids(buffer);
  // The header takes 16 bytes and the end record 32, which leaves 65232 bytes, or 2038 whole
  // records of 32.
  EXPECT_EQ(pids.size(), (0xFF00 - 16 - 32) / 32);
}

TEST(StatusWalk, BrokenChainsEndTheWalkKeepingCompleteEntries) {
  using namespace statusLayout;
  const Buffer good = laidOut({{10, 0, 1, 0}, {11, 10, 1, 2}, {12, 10, 1, 0}});
  // The first record has no threads, so the second follows it directly.
  const std::size_t second = headerSize + processRecordSize;
  // The second record carries two thread records (56 bytes) before the third.

  struct Row {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
    std::vector<std::int32_t> pids;
  };
  // If the thread range of a record is bad, that record is dropped too, so damage in 11 leaves
  // only 10. A link that fails to move forward costs nothing already read: when record 10 points
  // at itself, 10 is kept and the walk stops, where following the link would never end.
  const Row rows[] = {
      {"first record outside the buffer", firstProcessOffset, 0xFFFFFFF0u, {}},
      {"first record straddles the end", firstProcessOffset, 0xFF00 - 8, {}},
      {"thread range outside the buffer", second + threadOffset, 0xFFFFFF00u, {10}},
      {"thread records run past the end", second + threadCount, 0xFFFF, {10}},
      // The entry whose chain goes backwards is complete; the walk stops after it.
      {"next record points backwards",
       second + processRecordSize + 56 + threadOffset,
       16,
       {10, 11, 12}},
      {"next record is the same record", headerSize + threadOffset, headerSize, {10}},
  };
  for (const auto& row : rows) {
    Buffer buffer = good;
    putU32(buffer, row.offset, row.value);
    EXPECT_EQ(walkedPids(buffer), row.pids) << row.what;
  }
}

TEST(StatusWalk, BuffersOfNoiseNeverReadOutside) {
  // A fixed pseudo-random fill: whatever the bytes, the walk ends.
  for (std::uint32_t seed = 1; seed < 200; ++seed) {
    // Sizes run from 1 to 299 bytes, so some buffers are too small even for a header.
    Buffer buffer(seed * 7 % 300);
    std::uint32_t x = seed;
    for (auto& byte : buffer) {
      x = x * 1103515245u + 12345u;
      byte = static_cast<unsigned char>(x >> 16);
    }
    // An offset below 64 lets many walks start inside the noise; the size check keeps this write
    // within the buffer.
    if (buffer.size() >= 8)
      putU32(buffer, statusLayout::firstProcessOffset, x % 64);
    ProcessTable table;
    EXPECT_EQ(walkStatusBuffer(buffer, table), Result::Ok);
  }
}

} // namespace
