// Memory that runs out while a pattern is compiled or matched is reported as
// memory that ran out, never as a target that was not found: the simulated
// system refuses the allocations after the snapshot (memory-fails-after N).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/e2e_rows.h"

namespace {

struct MemoryRow {
  std::string name;
  std::string fixture;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int exitCode;
  std::string killLog = "";
};

const std::string processes = "process 12 1 C:\\APPS\\PROG1.EXE\n"
                              "process 13 1 C:\\APPS\\PROG2.EXE\n"
                              "process 14 1 C:\\APPS\\OTHER.EXE\n";
const std::string noMemory = "QUELP.Error:Not enough memory.\n";

std::string failingAfter(int allocations) {
  return "memory-fails-after " + std::to_string(allocations) + "\n" + processes;
}

TEST(MatchMemory, RunningOutWhileMatchingEndsTheRunWithCode2) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's own operator new does not ask the simulated system";
#endif
  const std::string line12 = simProcessLine(12, "C:\\APPS\\PROG1.EXE");
  const std::string line13 = simProcessLine(13, "C:\\APPS\\PROG2.EXE");
  const std::string line14 = simProcessLine(14, "C:\\APPS\\OTHER.EXE");
  std::vector<MemoryRow> rows;
  // Every allocation the pattern needs, from the translation to the walk's
  // memory for the first name, fails in turn.
  for (int allocations = 0; allocations < 8; ++allocations) {
    rows.push_back({"list, failing after " + std::to_string(allocations),
                    failingAfter(allocations),
                    {"/L", "PROG*"},
                    "",
                    noMemory,
                    2});
    rows.push_back({"kill, failing after " + std::to_string(allocations),
                    failingAfter(allocations),
                    {"/Y", "PROG*"},
                    "",
                    noMemory,
                    2});
  }
  // Eight allocations take the first pattern through the whole table, all
  // its names and expressions sharing one walk memory; the next target's
  // pattern then finds none.
  rows.push_back({"one walk memory for the table",
                  failingAfter(8),
                  {"/L", "PROG*", "OTHER"},
                  line12 + line13,
                  noMemory,
                  2});
  rows.push_back({"kills made stay made",
                  failingAfter(8),
                  {"/Y", "PROG*", "OTHER"},
                  killed(line12) + killed(line13),
                  noMemory,
                  2,
                  killLog(12) + killLog(13)});
  rows.push_back({"with memory enough",
                  failingAfter(1000),
                  {"/L", "PROG*", "OTHER"},
                  line12 + line13 + line14,
                  "",
                  0});
  // A pid target needs no pattern, so no memory.
  rows.push_back({"a pid target", failingAfter(0), {"12"}, killed(line12), "", 0, killLog(12)});
  expectRows(rows);
}

} // namespace
