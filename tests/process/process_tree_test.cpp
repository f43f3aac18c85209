/*
 * Feeds small process tables to showProcessTree, captures the text in a memory stream and compares
 * it with the expected tree. The view works on the caller's table in place, sorting it, clearing
 * parents it cannot find and marking what it draws, so many tests also check the entries
 * afterwards. SetUp loads code page 437, and a test that needs another page loads its own fixture
 * before drawing. The randomized test runs copies of one table through showProcessTree and
 * literalShowProcessTree and wants equal text and equal entries.
 */
#include "process/process_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "os/sim/sim_system.h"
#include "process/run_state.h"
#include "tests/process/reference_tree.h"
#include "tests/support/memory_stream.h"
#include "tests/support/sim_fixture.h"

namespace {

// The entry starts unmarked, and a module name longer than the array is cut but still terminated.
ProcessEntry entry(std::int32_t pid, std::int32_t parentPid, const char* moduleName) {
  ProcessEntry e{pid, parentPid, {}, 0};
  std::snprintf(e.moduleName, sizeof e.moduleName, "%s", moduleName);
  return e;
}

// drawWith: what treeView prints for the table, in a fresh run with the
// given options.
template <typename TreeView>
std::string drawWith(TreeView treeView, ProcessTable& table, std::int32_t listLevel,
                     const OptionSet& options = {}) {
  // A new RunState for each call keeps an earlier drawing from influencing this one; the table is
  // shared with the caller, who can inspect it afterwards.
  MemoryStream out;
  RunState run;
  run.options = options;
  run.out = out.get();
  treeView(run, table, listLevel);
  return out.text();
}

std::string drawTree(ProcessTable& table, std::int32_t listLevel = 2,
                     const OptionSet& options = {}) {
  return drawWith(showProcessTree, table, listLevel, options);
}

class ProcessTreeTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(simFixtureLoaded("codepage 437\n")); }
};

TEST_F(ProcessTreeTest, DrawsTheExampleTree) {
  // Snapshot order differs from pid order; the tree is drawn in pid order.
  ProcessTable table{
      entry(7, 9, "D:\\APPS\\LOST.EXE"), entry(4, 2, "D:\\APPS\\CMD.EXE"),
      entry(1, 0, "D:\\SYS\\INIT.EXE"),  entry(6, 1, "D:\\SYS\\SPOOL.EXE"),
      entry(5, 4, "D:\\APPS\\TOOL.EXE"), entry(3, 2, "D:\\APPS\\EDIT.EXE"),
      entry(2, 1, "D:\\SYS\\SHELL.EXE"),
  };
  // Each level takes two columns. In the line of 5, the first bar stands because 7 follows 1, the
  // second because 6 follows 2, and the third place is blank because 4 is the last child of 2.
  EXPECT_EQ(drawTree(table), "+-+-    1:D:\\SYS\\INIT.EXE\n"
                             "| +-+-    2:D:\\SYS\\SHELL.EXE\n"
                             "| | +---    3:D:\\APPS\\EDIT.EXE\n"
                             "| | +-+-    4:D:\\APPS\\CMD.EXE\n"
                             "| |   +---    5:D:\\APPS\\TOOL.EXE\n"
                             "| +---    6:D:\\SYS\\SPOOL.EXE\n"
                             "+---    7:D:\\APPS\\LOST.EXE\n");
  // The table itself was sorted, so index i now holds pid i + 1.
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].pid, static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(table[i].marked, 1);
  }
  EXPECT_EQ(table[6].parentPid, 0); // 7's missing parent was dropped
  EXPECT_EQ(table[4].parentPid, 4);
}

TEST_F(ProcessTreeTest, EmptyTablePrintsNothing) {
  ProcessTable table;
  EXPECT_EQ(drawTree(table), "");
}

// A parent counts only if another entry has its id. 30 names just itself, so its parent becomes 0;
// left at 30, it could not be reached from the top level.
TEST_F(ProcessTreeTest, MissingAndSelfParentsBecomeTopLevelInPidOrder) {
  ProcessTable table{
      entry(30, 30, "SELF"),                         // names itself, no other entry has its id
      entry(20, 0, "ROOT"), entry(10, 99, "ORPHAN"), // 99 is not in the snapshot
  };
  EXPECT_EQ(drawTree(table), "+---   10:ORPHAN\n"
                             "+---   20:ROOT\n"
                             "+---   30:SELF\n");
}

TEST_F(ProcessTreeTest, ChildOfSelfParentIsDrawnBelowIt) {
  ProcessTable table{entry(30, 30, "SELF"), entry(40, 30, "CHILD"), entry(20, 0, "ROOT")};
  EXPECT_EQ(drawTree(table), "+---   20:ROOT\n"
                             "+-+-   30:SELF\n"
                             "  +---   40:CHILD\n");
  // After sorting, index 1 is 30: its own parent was cleared, while 40 still finds 30 in the table
  // and keeps its place below it.
  EXPECT_EQ(table[1].parentPid, 0);
}

// The sort is stable, so SECOND stays at index 0 although FIRST is drawn above it. Once SECOND is
// marked it is not taken again as a child of its own id 5, which ends the descent.
TEST_F(ProcessTreeTest, SelfParentKeepsItsParentWhenAnotherEntryHasTheId) {
  // Two entries share id 5; the one naming 5 as parent goes below the other.
  ProcessTable table{entry(5, 5, "SECOND"), entry(5, 0, "FIRST")};
  EXPECT_EQ(drawTree(table), "+-+-    5:FIRST\n"
                             "  +---    5:SECOND\n");
  EXPECT_EQ(table[0].parentPid, 5);
}

// Each parent in a cycle exists, so none is reset to 0 and the walk down from 0 never enters. 4
// hangs below 2 and is left out with it.
TEST_F(ProcessTreeTest, CyclesAreNotDrawn) {
  ProcessTable table{
      entry(1, 0, "ROOT"),        entry(2, 3, "CYCLE-A"), entry(3, 2, "CYCLE-B"),
      entry(4, 2, "BELOW-CYCLE"), entry(5, 6, "PAIR-A"),  entry(6, 5, "PAIR-B"),
  };
  EXPECT_EQ(drawTree(table), "+---    1:ROOT\n");
  // Starts at 1 because ROOT, at index 0, is drawn and marked.
  for (std::size_t i = 1; i < table.size(); ++i)
    EXPECT_EQ(table[i].marked, 0) << table[i].moduleName;
}

// Four digits are a minimum, not a limit: 70000 prints as 11170. The order is numeric, so 1A2B
// (6699) comes before it.
TEST_F(ProcessTreeTest, IdsFollowHexPids) {
  ProcessTable table{entry(70000, 255, "C"), entry(0x1A2B, 255, "B"), entry(255, 0, "A")};
  EXPECT_EQ(drawTree(table, 2, OptionSet{.hexPids = 1}), "+-+-00FF:A\n"
                                                         "  +---1A2B:B\n"
                                                         "  +---11170:C\n");
}

// A tree that shows every glyph: both connectors, the mark, the continuation
// and the blank below a last child.
ProcessTable glyphTree() {
  // B and A have later siblings, D and E, which gives the bars; E is the last at the top, which
  // leaves blanks before F.
  return {entry(1, 0, "A"), entry(2, 1, "B"), entry(3, 2, "C"),
          entry(4, 1, "D"), entry(5, 0, "E"), entry(6, 5, "F")};
}

// ASCII has one connector for middle and last children alike, so only the bars below tell them
// apart.
constexpr const char* asciiTree = "+-+-    1:A\n"
                                  "| +-+-    2:B\n"
                                  "| | +---    3:C\n"
                                  "| +---    4:D\n"
                                  "+-+-    5:E\n"
                                  "  +---    6:F\n";
// Written as bytes because the output is in the code page, not in UTF-8. A hex escape runs on over
// hex digits, so the blank after it is what ends it before the pid.
constexpr const char* doubleLineTree = "\xCC\xCD\xCB\xCD    1:A\n"
                                       "\xBA \xCC\xCD\xCB\xCD    2:B\n"
                                       "\xBA \xBA \xC8\xCD\xCD\xCD    3:C\n"
                                       "\xBA \xC8\xCD\xCD\xCD    4:D\n"
                                       "\xC8\xCD\xCB\xCD    5:E\n"
                                       "  \xC8\xCD\xCD\xCD    6:F\n";
constexpr const char* cp932Tree = "\x19\x06\x16\x06    1:A\n"
                                  "\x05 \x19\x06\x16\x06    2:B\n"
                                  "\x05 \x05 \x03\x06\x06\x06    3:C\n"
                                  "\x05 \x03\x06\x06\x06    4:D\n"
                                  "\x03\x06\x16\x06    5:E\n"
                                  "  \x03\x06\x06\x06    6:F\n";
// Three bytes a glyph, one a blank: the mark and the columns go by character.
constexpr const char* utf8Tree = "├─┬─    1:A\n"
                                 "│ ├─┬─    2:B\n"
                                 "│ │ └───    3:C\n"
                                 "│ └───    4:D\n"
                                 "└─┬─    5:E\n"
                                 "  └───    6:F\n";

struct GlyphCase {
  std::int32_t listLevel;
  const char* fixture;
  const char* expected;
};

// Pages next to supported ones, such as 862 and 1207, catch a choice made by range instead of by
// exact number.
constexpr GlyphCase glyphCases[] = {
    {2, "codepage 437\n", asciiTree}, // /L+ draws ASCII whatever the code page
    {2, "codepage 850\n", asciiTree},      {2, "codepage 932\n", asciiTree},
    {3, "codepage 437\n", doubleLineTree}, {3, "codepage 850\n", doubleLineTree},
    {3, "codepage 852\n", doubleLineTree}, {3, "codepage 857\n", doubleLineTree},
    {3, "codepage 860\n", doubleLineTree}, {3, "codepage 861\n", doubleLineTree},
    {3, "codepage 863\n", doubleLineTree}, {3, "codepage 865\n", doubleLineTree},
    {3, "codepage 932\n", cp932Tree},      {3, "codepage 942\n", cp932Tree},
    {3, "codepage 862\n", asciiTree}, // between listed pages
    {3, "codepage 866\n", asciiTree},      {3, "codepage 1208\n", utf8Tree},
    {2, "codepage 1208\n", asciiTree},     {3, "codepage 1207\n", asciiTree},
    {3, "codepage 0\n", asciiTree},
};

TEST_F(ProcessTreeTest, GlyphsFollowListLevelAndCodePage) {
  for (const GlyphCase& c : glyphCases) {
    ASSERT_TRUE(simFixtureLoaded(c.fixture));
    // Built anew for each case, since entries marked by an earlier drawing would be skipped.
    ProcessTable table = glyphTree();
    EXPECT_EQ(drawTree(table, c.listLevel), c.expected)
        << "level " << c.listLevel << ", " << c.fixture;
  }
}

TEST_F(ProcessTreeTest, AsciiAgainAfterADrawnTree) {
  ASSERT_TRUE(simFixtureLoaded("codepage 850\n"));
  // One run draws twice: the second selection replaces the first.
  MemoryStream out;
  RunState run;
  run.out = out.get();
  ProcessTable drawn = glyphTree();
  showProcessTree(run, drawn, 3);
  // The length after the first drawing is where the second one's text begins.
  const std::size_t drawnBytes = out.text().size();
  ProcessTable plain = glyphTree();
  showProcessTree(run, plain, 2);
  EXPECT_EQ(out.text().substr(drawnBytes), asciiTree);
}

// randomTable: ids from a narrow range so that duplicates occur, parents that
// are missing, self, cyclic or chains, and now and then an entry already marked.
ProcessTable randomTable(std::mt19937& rng, std::size_t count) {
  // A count of 40 gives ids 1 to 51, few enough for repeats. The added 1 keeps the range above
  // zero for an empty table, as pick divides by it.
  const auto idRange = static_cast<std::int32_t>(count + count / 4 + 1);
  auto pick = [&](std::int32_t bound) { return static_cast<std::int32_t>(rng() % bound); };
  ProcessTable table;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t pid = 1 + pick(idRange);
    std::int32_t parentPid = 0;
    // One in eight has no parent, one in eight names itself and three in eight name the id just
    // below, which builds chains. The rest pick from 0 to idRange + 5, so the top five values are
    // surely missing.
    switch (pick(8)) {
    case 0:
      parentPid = 0;
      break;
    case 1:
      parentPid = pid;
      break;
    case 2:
    case 3:
    case 4:
      parentPid = pid - 1;
      break;
    default:
      parentPid = pick(idRange + 6);
      break;
    }
    char name[32];
    std::snprintf(name, sizeof name, "P%zu", i);
    table.push_back(entry(pid, parentPid, name));
    // A marked entry is not drawn, yet its id still counts as a present parent.
    table.back().marked = pick(40) == 0 ? 1 : 0;
  }
  return table;
}

// Compares index by index, so the order among duplicate pids matters too; the names, unique within
// a random table, reveal a swap.
bool sameEntries(const ProcessTable& a, const ProcessTable& b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].pid != b[i].pid || a[i].parentPid != b[i].parentPid || a[i].marked != b[i].marked ||
        std::string(a[i].moduleName) != b[i].moduleName)
      return false;
  }
  return true;
}

// The copy is made before either view runs, because both change their table. A failed ASSERT
// leaves only this function, and the caller goes on to the next seed.
void expectSameAsLiteral(std::mt19937& rng, std::size_t count, std::uint32_t seed) {
  const std::int32_t listLevel = 2 + static_cast<std::int32_t>(rng() % 2);
  const OptionSet options{.hexPids = static_cast<std::int32_t>(rng() % 2)};
  ProcessTable fast = randomTable(rng, count);
  ProcessTable literal = fast;
  const std::string fastOut = drawWith(showProcessTree, fast, listLevel, options);
  const std::string literalOut = drawWith(literalShowProcessTree, literal, listLevel, options);
  ASSERT_EQ(fastOut, literalOut) << "seed " << seed << ", count " << count;
  ASSERT_TRUE(sameEntries(fast, literal)) << "seed " << seed << ", count " << count;
}

TEST_F(ProcessTreeTest, AgreesWithLiteralTreeOnRandomTables) {
  // One code page of each glyph set, and one that draws with ASCII.
  for (const char* fixture :
       {"codepage 850\n", "codepage 932\n", "codepage 1208\n", "codepage 1252\n"}) {
    ASSERT_TRUE(simFixtureLoaded(fixture));
    for (std::uint32_t seed = 0; seed < 3000; ++seed) {
      std::mt19937 rng(seed);
      // The count is drawn before the call, so the seed alone fixes size, options and table. Sizes
      // run from 0 to 63, the empty table included.
      expectSameAsLiteral(rng, rng() % 64, seed);
    }
    // Only a few large tables, because the literal view scans the whole table for each process it
    // draws.
    for (std::uint32_t seed = 0; seed < 4; ++seed) {
      std::mt19937 rng(seed);
      expectSameAsLiteral(rng, 2000, seed);
    }
  }
}

TEST_F(ProcessTreeTest, DrawsAChainOf100000WithoutRunningOutOfStack) {
  constexpr std::int32_t depth = 100000;
  ProcessTable table;
  // Pushed from the deepest up, so the sort has to reverse the whole table.
  for (std::int32_t pid = depth; pid >= 1; --pid)
    table.push_back(entry(pid, pid - 1, "X"));
  // The output is some 10^10 bytes of blanks, so it goes nowhere.
  std::FILE* null = std::fopen("/dev/null", "w");
  ASSERT_NE(null, nullptr);
  RunState run;
  run.out = null;
  showProcessTree(run, table, 2);
  std::fclose(null);
  // With the text discarded, the marks are the evidence that the walk reached the bottom of the
  // chain.
  for (std::int32_t i = 0; i < depth; ++i) {
    ASSERT_EQ(table[i].pid, i + 1);
    ASSERT_EQ(table[i].marked, 1);
  }
}

// A UTF-8 connector is twelve bytes, so a small table draws more bytes than
// it has columns: one process alone, and two whose second hangs below the first.
TEST_F(ProcessTreeTest, Utf8PrefixFitsSmallTables) {
  ASSERT_TRUE(simFixtureLoaded("codepage 1208\n"));
  ProcessTable one{entry(1, 0, "A")};
  EXPECT_EQ(drawTree(one, 3), "└───    1:A\n");
  // The second line needs two blanks and four glyphs of three bytes: 14 bytes in 6 columns.
  ProcessTable two{entry(1, 0, "A"), entry(2, 1, "B")};
  EXPECT_EQ(drawTree(two, 3), "└─┬─    1:A\n"
                              "  └───    2:B\n");
}

// Every level a middle child, so every continuation stays visible: the widest
// prefix per level there is.
TEST_F(ProcessTreeTest, Utf8DeepChainOfMiddleChildren) {
  ASSERT_TRUE(simFixtureLoaded("codepage 1208\n"));
  constexpr std::int32_t levels = 300;
  ProcessTable table;
  for (std::int32_t level = 1; level <= levels; ++level) {
    // X and Y share a parent, and X has the lower pid, so X is the middle child that carries the
    // chain on and Y the last.
    table.push_back(entry(level, level - 1, "X"));
    table.push_back(entry(levels + level, level - 1, "Y")); // the later sibling
  }
  const std::string out = drawTree(table, 3);
  std::string bars;
  // 299 bars of four bytes each, 1196 bytes, stand before the connectors of 300 and 600.
  for (std::int32_t level = 1; level < levels; ++level)
    bars += "│ ";
  EXPECT_NE(out.find("\n" + bars + "├───  300:X\n" + bars + "└───  600:Y\n"), std::string::npos);
  // Searching from size - 2 passes over the final newline and finds the one before the last line.
  // That line is 301, the last top-level entry, drawn after the whole chain.
  EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), "└───  301:Y\n");
}

TEST_F(ProcessTreeTest, DeepChainKeepsTwoColumnsPerLevel) {
  ProcessTable table;
  for (std::int32_t pid = 1; pid <= 300; ++pid)
    table.push_back(entry(pid, pid - 1, "X"));
  const std::string out = drawTree(table);
  const std::string lastLine = out.substr(out.rfind('\n', out.size() - 2) + 1);
  // Each process is an only child, so the 299 levels above 300 leave 598 blanks and no bar.
  EXPECT_EQ(lastLine, std::string(2 * 299, ' ') + "+---  300:X\n");
}

} // namespace
