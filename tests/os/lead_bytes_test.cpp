/*
 * Checks how lead bytes are recognised in a zero-terminated table and in a plain span of ranges,
 * and how the table is filled from the system. The table tests call isLeadByte on ranges built in
 * place, while the loading test first installs a simulated system from fixture text and then
 * compares the whole resulting table. Loading therefore depends on the fixture that was installed
 * last.
 */
#include "os/lead_bytes.h"

#include <gtest/gtest.h>

#include "os/sim/sim_system.h"
#include "tests/match/lead_byte_tables.h"
#include "tests/support/sim_fixture.h"

namespace {

TEST(IsLeadByte, ShiftJisRangesAreInclusive) {
  for (const int byte : {0x81, 0x9F, 0xE0, 0xFC})
    EXPECT_EQ(isLeadByte(static_cast<unsigned char>(byte), shiftJis), 1) << byte;
  for (const int byte : {0x80, 0xA0, 0xDF, 0xFD, 0x00, 0x5C, 0xFF})
    EXPECT_EQ(isLeadByte(static_cast<unsigned char>(byte), shiftJis), 0) << byte;
}

TEST(IsLeadByte, ZeroTableHasNoLeadBytes) {
  for (int byte = 0; byte < 256; ++byte)
    EXPECT_EQ(isLeadByte(static_cast<unsigned char>(byte), noDoubleBytes), 0) << byte;
}

TEST(IsLeadByte, TableEndsAtFirstPairWithAZeroByte) {
  // The range after the terminating pair is never read.
  const LeadByteTable table{{{{0x81, 0x9F}, {0x00, 0xFC}, {0xE0, 0xFC}}}};
  EXPECT_EQ(isLeadByte(0x90, table), 1);
  EXPECT_EQ(isLeadByte(0xE5, table), 0);
  // Seven ranges are the most a 16-byte vector holds beside its two zero bytes. The last range
  // must still be reached, and 0x8C lies in the gap between the last two.
  const LeadByteTable seven{{{{0x81, 0x81},
                              {0x83, 0x83},
                              {0x85, 0x85},
                              {0x87, 0x87},
                              {0x89, 0x89},
                              {0x8B, 0x8B},
                              {0x8D, 0x8D}}}};
  EXPECT_EQ(isLeadByte(0x8D, seven), 1);
  EXPECT_EQ(isLeadByte(0x8C, seven), 0);
}

struct LoadRow {
  const char* fixture;
  std::size_t size;
  bool loads;
  LeadByteTable expected;
};

TEST(LoadLeadByteTable, ReadsTheSystemsRanges) {
  // size is the number of bytes asked for, terminating pair included: 6 bytes leave room for two
  // ranges and the zero pair, so A1-A2 is dropped and the load still succeeds.
  const LoadRow rows[] = {
      {"dbcs 81-9F E0-FC\n", 16, true, shiftJis},
      {"codepage 437\n", 16, true, noDoubleBytes},
      {"codepage 1208\n", 16, true, utf8Characters}, // UTF-8: characters of one to four bytes
      {"codepage 1208\ndbcs-fails\n", 16, false, noDoubleBytes},
      {"dbcs-fails\ndbcs 81-9F\n", 16, false, noDoubleBytes},
      {"dbcs 81-81 83-83 85-85 87-87 89-89 8B-8B 8D-8D\n", 16, true,
       LeadByteTable{{{{0x81, 0x81},
                       {0x83, 0x83},
                       {0x85, 0x85},
                       {0x87, 0x87},
                       {0x89, 0x89},
                       {0x8B, 0x8B},
                       {0x8D, 0x8D}}}}},
      // A smaller table keeps the first ranges and its terminating pair.
      {"dbcs 81-9F E0-FC A1-A2\n", 6, true, shiftJis},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(simFixtureLoaded(row.fixture)) << row.fixture;
    LeadByteTable table;
    table.ranges.fill({0xEE, 0xEE}); // a failed load must still leave all zero
    EXPECT_EQ(loadLeadByteTable(table, row.size) == NO_ERROR, row.loads) << row.fixture;
    EXPECT_TRUE(table == row.expected) << row.fixture;
  }
  // Puts the default system back, so the last row's ranges do not stay loaded for whatever runs
  // next.
  ASSERT_TRUE(simFixtureLoaded(""));
}

TEST(IsLeadByte, RangesOfTheHostAndTheSimulatedSystem) {
  // The same test reads a span of ranges with no terminating pair.
  constexpr LeadByteRange ranges[] = {{0x81, 0x9F}, {0xE0, 0xFC}};
  EXPECT_TRUE(isLeadByte(0xFC, ranges));
  EXPECT_FALSE(isLeadByte(0xFD, ranges));
  // An empty span has no range to match, so even a byte that leads in Shift-JIS is refused.
  EXPECT_FALSE(isLeadByte(0x81, std::span<const LeadByteRange>()));
}

} // namespace
