// The walk of the process-status buffer, on buffers the test support lays
// out from the port's table of offsets, never with the platforms' writer.
#include "process/process_snapshot.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/status_reader.h"

namespace {

using Buffer = std::vector<unsigned char>;

Buffer laidOut(const std::vector<ListedProcess>& records, std::size_t size = 0xFF00) {
  Buffer buffer = writeStatusRecords(records, size);
  EXPECT_FALSE(buffer.empty()) << "the records do not fit " << size << " bytes";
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

TEST(StatusWalk, WalksTheWholeRecordsThatFitTheBuffer) {
  // 2000 records and the end record fill 64032 bytes of a 65280-byte buffer.
  const std::vector<ListedProcess> records(2000, ListedProcess{7, 1, 1, 0});
  EXPECT_EQ(walkedPids(laidOut(records)).size(), 2000u);
  // Cut just before the end record: the records are walked, nothing past them.
  Buffer cut = laidOut(records);
  cut.resize(16 + 2000 * 32);
  EXPECT_EQ(walkedPids(cut).size(), 2000u);
}

TEST(StatusWalk, BrokenChainsEndTheWalkKeepingCompleteEntries) {
  const Buffer good = laidOut({{10, 0, 1, 0}, {11, 10, 1, 2}, {12, 10, 1, 0}});
  // Records at 16, 48 (with two thread records, 56 bytes) and 136.
  struct Row {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
    std::vector<std::int32_t> pids;
  };
  const Row rows[] = {
      {"first record outside the buffer", 4, 0xFFFFFFF0u, {}},
      {"first record straddles the end", 4, 0xFF00 - 8, {}},
      {"thread range outside the buffer", 48 + 4, 0xFFFFFF00u, {10}},
      {"thread records run past the end", 48 + 26, 0xFFFF, {10}},
      // The entry whose chain goes backwards is complete; the walk stops after it.
      {"next record points backwards", 136 + 4, 16, {10, 11, 12}},
      {"next record is the same record", 16 + 4, 16, {10}},
  };
  for (const auto& row : rows) {
    Buffer buffer = good;
    if (row.offset == 48 + 26)
      putU16(buffer, row.offset, row.value);
    else
      putU32(buffer, row.offset, row.value);
    EXPECT_EQ(walkedPids(buffer), row.pids) << row.what;
  }
}

// noise: a buffer of laid-out records whose chain offsets, thread counts
// and types a fixed pseudo-random sequence has scribbled over.
Buffer noise(std::uint32_t seed) {
  std::uint32_t x = seed;
  const auto next = [&x] {
    x = x * 1103515245u + 12345u;
    return x >> 8;
  };
  std::vector<ListedProcess> records;
  for (std::uint32_t i = 0, count = next() % 12; i < count; ++i)
    records.push_back({next(), next(), static_cast<std::uint16_t>(next()),
                       static_cast<std::uint16_t>(next() % 3)});
  const std::size_t size = 16 + 32 * (records.size() + 1) + 28 * 2 * records.size() + next() % 40;
  Buffer buffer = writeStatusRecords(records, size);
  for (std::uint32_t i = 0, scribbles = next() % 6; i < scribbles; ++i) {
    const std::size_t at = 16 + 32 * (next() % (records.size() + 1));
    switch (next() % 4) {
    case 0: // a chain offset anywhere near the buffer, backwards or past its end
      putU32(buffer, at + 4, next() % (size + 64));
      break;
    case 1:
      putU16(buffer, at + 26, next() % 8);
      break;
    case 2:
      putU32(buffer, at, next() % 4); // 3 ends the records early
      break;
    default:
      putU32(buffer, 4, next() % (size + 8));
      break;
    }
  }
  buffer.resize(buffer.size() - next() % 24); // and a buffer cut short
  return buffer;
}

// Whatever the bytes, the walk takes exactly the records that the port's
// rule lets it read, which the support's reader finds on its own; it never
// reads outside the buffer (the sanitizers watch that).
TEST(StatusWalk, BuffersOfNoiseWalkAsTheRuleSays) {
  std::size_t walkedSome = 0;
  for (std::uint32_t seed = 1; seed < 400; ++seed) {
    const Buffer buffer = noise(seed);
    bool ended = false;
    std::vector<std::int32_t> expected;
    for (const ListedProcess& record : readStatusRecords(buffer, ended))
      expected.push_back(static_cast<std::int32_t>(record.pid));
    EXPECT_EQ(walkedPids(buffer), expected) << "seed " << seed;
    walkedSome += expected.size() > 1;
  }
  // Most buffers still hold a chain worth walking.
  EXPECT_GT(walkedSome, 100u);
}

} // namespace
