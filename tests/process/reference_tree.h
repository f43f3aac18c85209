// The tree view written the plain quadratic way: every level scans the whole
// table for its children, and again for each child's own children. Slow but
// obviously faithful; the differential tests and the benchmark hold the real
// tree view against it. It shares no code with the tree view: its glyphs, its
// choice of them and its line format are its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "os/os2.h"
#include "process/process_snapshot.h"
#include "process/run_state.h"

// LiteralGlyphs: the characters the reference draws with.
struct LiteralGlyphs {
  const char* lastChild;
  const char* middleChild;
  const char* continuation;
  const char* childMark;
  bool utf8;
};

inline constexpr LiteralGlyphs literalAscii{"+---", "+---", "|   ", "+", false};
// Code page 437's double lines: corner, tee, vertical, downward tee.
inline constexpr LiteralGlyphs literalDoubleLine{"\xC8\xCD\xCD\xCD", "\xCC\xCD\xCD\xCD", "\xBA   ",
                                                 "\xCB", false};
// The control characters that code page 932 draws lines with.
inline constexpr LiteralGlyphs literalCp932{"\x03\x06\x06\x06", "\x19\x06\x06\x06", "\x05   ",
                                            "\x16", false};
inline constexpr LiteralGlyphs literalUtf8{"└───", "├───", "│   ", "┬", true};

// literalGlyphsFor: ASCII, or for /L++ the set of the current code page.
inline const LiteralGlyphs& literalGlyphsFor(std::int32_t listLevel) {
  std::uint32_t codePages[3] = {};
  std::uint32_t count = 0;
  if (listLevel != 3 || DosQueryCp(sizeof codePages, codePages, &count) != NO_ERROR)
    return literalAscii;
  switch (codePages[0]) {
  case 437:
  case 850:
  case 852:
  case 857:
  case 860:
  case 861:
  case 863:
  case 865:
    return literalDoubleLine;
  case 932:
  case 942:
    return literalCp932;
  case 1208:
    return literalUtf8;
  default:
    return literalAscii;
  }
}

// literalLine: the process line, "%5d:%s", or "%04X:%s" under /X.
inline void literalLine(std::FILE* out, bool hexPids, const ProcessEntry& entry) {
  std::fprintf(out, hexPids ? "%04X:%s\n" : "%5d:%s\n", entry.pid, entry.moduleName);
}

// literalCharacters: a glyph text cut into its characters; in a UTF-8 set a
// character is a lead byte with the continuation bytes (10xxxxxx) after it.
inline std::vector<std::string> literalCharacters(const char* text, bool utf8) {
  std::vector<std::string> characters;
  for (const char* at = text; *at != '\0'; ++at) {
    const bool continues = utf8 && (static_cast<unsigned char>(*at) & 0xC0) == 0x80;
    if (continues && !characters.empty())
      characters.back() += *at;
    else
      characters.emplace_back(1, *at);
  }
  return characters;
}

// literalPlace: the characters of text put into the columns from column on,
// every column after them dropped.
inline void literalPlace(std::vector<std::string>& columns, std::size_t column, const char* text,
                         bool utf8) {
  columns.resize(column);
  for (std::string& character : literalCharacters(text, utf8))
    columns.push_back(character);
}

// literalPrintTree: prints the subtree below parentId, recursively; the prefix
// is kept as one text per column.
inline void literalPrintTree(const RunState& run, const LiteralGlyphs& glyphs,
                             std::span<ProcessEntry> table, std::size_t depth,
                             std::int32_t parentId, std::vector<std::string>& columns) {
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
    literalPlace(columns, 2 * depth, last ? glyphs.lastChild : glyphs.middleChild, glyphs.utf8);
    bool hasChildren = false;
    for (const ProcessEntry& other : table) {
      if (!other.marked && other.parentPid == child.pid)
        hasChildren = true;
    }
    if (hasChildren)
      columns[2 * depth + 2] = glyphs.childMark;
    std::string prefix;
    for (const std::string& character : columns)
      prefix += character;
    std::fputs(prefix.c_str(), run.out);
    literalLine(run.out, run.options.hexPids, child);
    if (hasChildren) {
      literalPlace(columns, 2 * depth, last ? "    " : glyphs.continuation, glyphs.utf8);
      literalPrintTree(run, glyphs, table, depth + 1, child.pid, columns);
    }
  }
}

// literalShowProcessTree: the whole tree view, with the same stable sort.
inline void literalShowProcessTree(RunState& run, std::span<ProcessEntry> table,
                                   std::int32_t listLevel) {
  const LiteralGlyphs& glyphs = literalGlyphsFor(listLevel);
  std::vector<std::string> columns;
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
  literalPrintTree(run, glyphs, table, 0, 0, columns);
}
