// The tree view written the plain quadratic way: every level scans the whole
// table for its children, and again for each child's own children. Slow but
// obviously faithful; the differential tests and the benchmark hold the real
// tree view against it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "process/process_line.h"
#include "process/process_tree.h"
#include "process/run_state.h"

// literalPrintTree: prints the subtree below parentId, recursively.
inline void literalPrintTree(const RunState& run, std::span<ProcessEntry> table, std::size_t depth,
                             std::int32_t parentId, char* prefix) {
  const GlyphSet& activeGlyphSet = run.activeGlyphSet;
  std::vector<std::size_t> list;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!table[i].marked && table[i].parentPid == parentId) {
      table[i].marked = 1;
      list.push_back(i);
    }
  }
  for (std::size_t j = 0; j < list.size(); ++j) {
    const ProcessEntry& child = table[list[j]];
    const bool last = j == list.size() - 1;
    std::strcpy(prefix + 2 * depth, last ? activeGlyphSet.lastChild : activeGlyphSet.middleChild);
    bool hasChildren = false;
    for (const ProcessEntry& other : table) {
      if (!other.marked && other.parentPid == child.pid)
        hasChildren = true;
    }
    if (hasChildren)
      prefix[2 * depth + 2] = activeGlyphSet.childMark[0];
    std::fprintf(run.out, "%s", prefix);
    printProcessLine(run.out, run.options.hexPids, child.moduleName, child.pid);
    if (hasChildren) {
      std::strcpy(prefix + 2 * depth, last ? blankContinuation : activeGlyphSet.continuation);
      literalPrintTree(run, table, depth + 1, child.pid, prefix);
    }
  }
}

// literalShowProcessTree: the whole tree view, with the same stable sort.
inline void literalShowProcessTree(RunState& run, std::span<ProcessEntry> table,
                                   std::int32_t listLevel) {
  selectGlyphSet(run, listLevel);
  std::vector<char> prefix(4 * table.size() + 1);
  std::stable_sort(table.begin(), table.end(),
                   [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].parentPid == 0)
      continue;
    bool found = false;
    for (std::size_t k = 0; k < table.size(); ++k) {
      if (k != i && table[k].pid == table[i].parentPid)
        found = true;
    }
    if (!found)
      table[i].parentPid = 0;
  }
  literalPrintTree(run, table, 0, 0, prefix.data());
}
