#include "process/process_tree.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "os/os2.h"
#include "process/glyph_set.h"
#include "process/process_line.h"
#include "process/run_state.h"

namespace {

// CodePageGlyphs: a code page whose line-drawing characters /L++ knows.
struct CodePageGlyphs {
  std::uint32_t codePage;
  const GlyphSet* glyphs;
};

constexpr std::array<CodePageGlyphs, 11> codePageGlyphs{{
    {437, &doubleLineGlyphSet},
    {850, &doubleLineGlyphSet},
    {852, &doubleLineGlyphSet},
    {857, &doubleLineGlyphSet},
    {860, &doubleLineGlyphSet},
    {861, &doubleLineGlyphSet},
    {863, &doubleLineGlyphSet},
    {865, &doubleLineGlyphSet},
    {932, &cp932GlyphSet},
    {942, &cp932GlyphSet},
    {1208, &utf8GlyphSet},
}};

constexpr std::ptrdiff_t noGroup = -1;

// ChildIndex: the table's positions grouped by parent id, each group in
// table order (so in ascending pid), built once so that finding a parent's
// children costs no scan of the table.
struct ChildIndex {
  std::vector<std::size_t> positions;     // all positions, grouped by parentPid
  std::vector<std::size_t> groupStart;    // group g is positions[groupStart[g], groupStart[g + 1])
  std::vector<std::size_t> firstUnmarked; // per group: every entry before it is marked
  std::vector<std::ptrdiff_t> groupOfPid; // per position: the group of that entry's pid's children
  std::ptrdiff_t topGroup = noGroup;      // the group of parent id 0
};

// sortByPid: ascending pid; entries with equal ids keep their snapshot order.
// Entries are large, so the keys are sorted and each entry moved once.
void sortByPid(std::span<ProcessEntry> table) {
  std::vector<std::pair<std::int32_t, std::size_t>> order(table.size());
  for (std::size_t i = 0; i < table.size(); ++i)
    order[i] = {table[i].pid, i};
  std::sort(order.begin(), order.end());
  // Place `at` takes the entry from order[at].second; follow each cycle of
  // that permutation, marking a place done by pointing it at itself.
  for (std::size_t start = 0; start < table.size(); ++start) {
    if (order[start].second == start)
      continue;
    const ProcessEntry moving = table[start];
    std::size_t at = start;
    for (;;) {
      const std::size_t from = order[at].second;
      order[at].second = at;
      if (from == start) {
        table[at] = moving;
        break;
      }
      table[at] = table[from];
      at = from;
    }
  }
}

// PidOrder: entries against a pid, for the binary search of the sorted table.
struct PidOrder {
  bool operator()(const ProcessEntry& entry, std::int32_t pid) const { return entry.pid < pid; }
  bool operator()(std::int32_t pid, const ProcessEntry& entry) const { return pid < entry.pid; }
};

// applyOrphanRule: an entry whose parent id names no other entry becomes
// top-level. An entry naming itself counts only when a second entry has its id.
void applyOrphanRule(std::span<ProcessEntry> table) {
  for (ProcessEntry& entry : table) {
    if (entry.parentPid == 0)
      continue;
    const auto [first, last] =
        std::equal_range(table.begin(), table.end(), entry.parentPid, PidOrder{});
    const auto found = last - first;
    const bool another = found > 1 || (found == 1 && &*first != &entry);
    if (!another)
      entry.parentPid = 0;
  }
}

// buildChildIndex: groups the positions of the sorted table by parent id.
ChildIndex buildChildIndex(std::span<const ProcessEntry> table) {
  ChildIndex index;
  std::vector<std::pair<std::int32_t, std::size_t>> byParent(table.size());
  for (std::size_t i = 0; i < table.size(); ++i)
    byParent[i] = {table[i].parentPid, i};
  std::sort(byParent.begin(), byParent.end());

  std::vector<std::int32_t> groupParent;
  index.positions.resize(byParent.size());
  for (std::size_t k = 0; k < byParent.size(); ++k) {
    if (k == 0 || byParent[k].first != byParent[k - 1].first) {
      groupParent.push_back(byParent[k].first);
      index.groupStart.push_back(k);
    }
    index.positions[k] = byParent[k].second;
  }
  index.firstUnmarked = index.groupStart;
  index.groupStart.push_back(byParent.size());

  // Both the table and the groups ascend, so one merge finds every entry's group.
  index.groupOfPid.assign(table.size(), noGroup);
  std::size_t g = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    while (g < groupParent.size() && groupParent[g] < table[i].pid)
      ++g;
    if (g < groupParent.size() && groupParent[g] == table[i].pid)
      index.groupOfPid[i] = static_cast<std::ptrdiff_t>(g);
  }
  const auto top = std::ranges::lower_bound(groupParent, 0);
  if (top != groupParent.end() && *top == 0)
    index.topGroup = top - groupParent.begin();
  return index;
}

// hasUnmarkedChild: 1 when the group still holds an entry not yet placed.
// Marks are never cleared, so the cursor only moves forward.
bool hasUnmarkedChild(std::span<const ProcessEntry> table, ChildIndex& index,
                      std::ptrdiff_t group) {
  if (group == noGroup)
    return false;
  std::size_t& cursor = index.firstUnmarked[group];
  const std::size_t end = index.groupStart[group + 1];
  while (cursor < end && table[index.positions[cursor]].marked)
    ++cursor;
  return cursor < end;
}

// collectChildren: marks the group's unplaced entries and appends their
// positions, in table order, to collected.
void collectChildren(std::span<ProcessEntry> table, ChildIndex& index, std::ptrdiff_t group,
                     std::vector<std::size_t>& collected) {
  if (group == noGroup)
    return;
  const std::size_t end = index.groupStart[group + 1];
  for (std::size_t k = index.firstUnmarked[group]; k < end; ++k) {
    ProcessEntry& child = table[index.positions[k]];
    if (child.marked)
      continue;
    child.marked = 1;
    collected.push_back(index.positions[k]);
  }
  index.firstUnmarked[group] = end;
}

// Prefix: the text in front of a process line. The tree's columns are
// characters, and a UTF-8 glyph takes three bytes, so the byte at which each
// column starts is kept beside the text.
struct Prefix {
  std::vector<char> text;
  std::vector<std::size_t> columnStart; // valid up to the column the text ends at
};

// characterBytes: the length of the character at text, by the set's encoding.
std::size_t characterBytes(const char* text, bool utf8) {
  std::size_t length = 1;
  if (utf8) {
    while ((static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
      ++length;
  }
  return length;
}

// placeText: writes text's characters from a column on, mark (when given) in
// place of the third, and ends the prefix after them.
void placeText(Prefix& prefix, std::size_t column, const char* text, const char* mark, bool utf8) {
  std::size_t at = prefix.columnStart[column];
  for (std::size_t character = 0; *text != '\0'; ++character, ++column) {
    const std::size_t length = characterBytes(text, utf8);
    const char* drawn = character == 2 && mark != nullptr ? mark : text;
    const std::size_t drawnLength = drawn == text ? length : characterBytes(drawn, utf8);
    prefix.columnStart[column] = at;
    std::memcpy(prefix.text.data() + at, drawn, drawnLength);
    at += drawnLength;
    text += length;
  }
  prefix.columnStart[column] = at;
  prefix.text[at] = '\0';
}

// Level: one parent's collected children, collected[next, end) still to draw.
struct Level {
  std::size_t depth;
  std::size_t next;
  std::size_t end;
};

// printTree: draws the subtree below parent id 0. Every parent's children are
// collected and marked before the first of them is drawn; an explicit stack
// of levels stands in for recursion, so a chain of any depth fits.
void printTree(const RunState& run, const GlyphSet& glyphs, std::span<ProcessEntry> table,
               ChildIndex& index, Prefix& prefix) {
  std::vector<std::size_t> collected;
  collected.reserve(table.size());
  std::vector<Level> levels;
  collectChildren(table, index, index.topGroup, collected);
  levels.push_back({0, 0, collected.size()});

  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.end) {
      levels.pop_back();
      continue;
    }
    const std::size_t depth = level.depth;
    const ProcessEntry& child = table[collected[level.next++]];
    const bool last = level.next == level.end;

    // Each level stands two columns right of its parent: the connector
    // overwrites the last two characters of the parent's continuation, and
    // the mark lands above the first character of the children's connectors.
    const std::ptrdiff_t grandchildren = index.groupOfPid[&child - table.data()];
    const bool hasChildren = hasUnmarkedChild(table, index, grandchildren);
    placeText(prefix, 2 * depth, last ? glyphs.lastChild : glyphs.middleChild,
              hasChildren ? glyphs.childMark : nullptr, glyphs.utf8);
    std::fputs(prefix.text.data(), run.out);
    ShownArguments arguments;
    readShownArguments(run.showArguments, child.pid, arguments);
    printProcessLine(run.out, run.options.hexPids, child.moduleName, child.pid, arguments.text);

    if (hasChildren) {
      placeText(prefix, 2 * depth, last ? blankContinuation : glyphs.continuation, nullptr,
                glyphs.utf8);
      const std::size_t begin = collected.size();
      collectChildren(table, index, grandchildren, collected);
      levels.push_back({depth + 1, begin, collected.size()});
    }
  }
}

// queryCodePage: the current code page (DosQueryCp's first entry).
std::uint32_t queryCodePage() {
  // A failed query counts as code page 0, which draws with ASCII.
  std::uint32_t codePages[3] = {};
  std::uint32_t count = 0;
  if (DosQueryCp(sizeof codePages, codePages, &count) != NO_ERROR)
    return 0;
  return codePages[0];
}

// selectGlyphSet: what the tree draws with; for listLevel 3 the set of the
// current code page, where /L++ knows one.
const GlyphSet& selectGlyphSet(std::int32_t listLevel) {
  const std::uint32_t codePage = listLevel == 3 ? queryCodePage() : 0;
  for (const CodePageGlyphs& row : codePageGlyphs) {
    if (row.codePage == codePage)
      return *row.glyphs;
  }
  return asciiGlyphSet;
}

} // namespace

void showProcessTree(RunState& run, std::span<ProcessEntry> table, std::int32_t listLevel) {
  const GlyphSet& glyphs = selectGlyphSet(listLevel);
  // An entry at depth d writes up to column 2d + 4, and d < count since every
  // ancestor is a distinct entry, so 4 * count + 1 columns always suffice,
  // each of at most the widest glyph's bytes.
  Prefix prefix{std::vector<char>(glyphCharacterBytes * (4 * table.size()) + 1),
                std::vector<std::size_t>(4 * table.size() + 1)};
  sortByPid(table);
  applyOrphanRule(table);
  ChildIndex index = buildChildIndex(table);
  printTree(run, glyphs, table, index, prefix);
}
