// Parent ids from a pass that is not atomic, over stat lines written here:
// a parent id that names a process started after the child was given to a
// newer process during the pass, and is cut; no cycle survives.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "os/host/lost_parents.h"
#include "os/host/proc_stat.h"

namespace {

// Line: one process as the pass read it.
struct Line {
  std::uint32_t pid, parentPid;
  std::uint64_t startTime;
};

std::string statLine(const Line& line) {
  std::string text = std::to_string(line.pid) + " (p) S " + std::to_string(line.parentPid);
  for (int field = 5; field <= 52; ++field)
    text += " " + (field == 22 ? std::to_string(line.startTime) : std::string("0"));
  return text + "\n";
}

// parentsAfterThePass: the parent ids reported for the lines, in their order.
std::vector<std::uint32_t> parentsAfterThePass(const std::vector<Line>& lines) {
  std::vector<StatusRecord> records;
  std::vector<std::uint64_t> startTimes;
  for (const Line& line : lines) {
    const std::optional<ProcStat> stat = parseProcStat(statLine(line));
    EXPECT_TRUE(stat.has_value());
    if (!stat)
      return {};
    records.push_back({stat->pid, stat->parentPid, 1, 0});
    startTimes.push_back(stat->startTime.value_or(0));
  }
  EXPECT_EQ(detachLostParents(records, startTimes), NO_ERROR);
  std::vector<std::uint32_t> parents;
  for (const StatusRecord& record : records)
    parents.push_back(record.parentPid);
  return parents;
}

TEST(LostParentsTest, ParentNewerThanItsChildIsCut) {
  struct Row {
    const char* name;
    std::vector<Line> lines;
    std::vector<std::uint32_t> parents;
  };
  const Row rows[] = {
      {"a tree as it stands", {{1, 0, 1}, {10, 1, 5}, {11, 10, 6}, {12, 10, 9}}, {0, 1, 10, 10}},
      // Forked in the tick the parent started in: still its child.
      {"parent of the same tick", {{50, 1, 300}, {51, 50, 300}}, {1, 50}},
      {"parent not in the table", {{80, 999, 5}}, {999}},
      // 20's parent ended during the pass and its id went to 30, a child of
      // 20: without the rule, 20 and 30 would stand under each other.
      {"id of the parent given to a grandchild", {{20, 30, 100}, {30, 20, 200}}, {0, 20}},
      {"the same, read in the other order", {{30, 20, 200}, {20, 30, 100}}, {20, 0}},
      {"id of the parent given to a stranger", {{1, 0, 1}, {40, 41, 100}, {41, 1, 150}}, {0, 0, 1}},
      // A cycle within one tick has no newer member: one link is cut.
      {"cycle of two in one tick", {{60, 61, 400}, {61, 60, 400}}, {61, 0}},
      {"cycle of three in one tick", {{62, 63, 400}, {63, 64, 400}, {64, 62, 400}}, {63, 64, 0}},
      {"its own parent", {{70, 70, 5}}, {0}},
      {"not by pid", {{90, 1, 7}, {1, 0, 1}, {85, 90, 8}}, {1, 0, 90}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(parentsAfterThePass(row.lines), row.parents) << row.name;
}

TEST(LostParentsTest, EveryChainOfParentsEnds) {
  // Ids in a ring, each started in one tick, one chain hanging off it.
  std::vector<Line> lines;
  for (std::uint32_t pid = 100; pid < 200; ++pid)
    lines.push_back({pid, pid == 199 ? 100 : pid + 1, 7});
  lines.push_back({300, 150, 7});
  const std::vector<std::uint32_t> parents = parentsAfterThePass(lines);
  ASSERT_EQ(parents.size(), lines.size());
  std::size_t cut = 0;
  for (std::size_t at = 0; at < lines.size(); ++at) {
    cut += parents[at] == 0;
    std::uint32_t pid = lines[at].pid;
    std::size_t steps = 0;
    for (; pid != 0 && steps <= lines.size(); ++steps) {
      std::uint32_t parent = 0;
      for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].pid == pid)
          parent = parents[i];
      pid = parent;
    }
    EXPECT_LE(steps, lines.size()) << "a cycle through " << lines[at].pid;
  }
  EXPECT_EQ(cut, 1u);
}

} // namespace
