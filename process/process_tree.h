// The process tree view of /L+ and /L++.
#pragma once

#include <cstdint>
#include <span>

#include "process/process_snapshot.h"

// GlyphSet: the characters that draw the tree, each a NUL-terminated text.
struct GlyphSet {
  char lastChild[5];    // in front of the last child of a parent
  char middleChild[5];  // in front of every other child
  char continuation[5]; // kept below a child that is not the last
  char childMark[5];    // over a connector whose child has children
};

inline constexpr GlyphSet asciiGlyphSet{"+---", "+---", "|   ", "+"};
inline constexpr GlyphSet doubleLineGlyphSet{"\xC8\xCD\xCD\xCD", "\xCC\xCD\xCD\xCD", "\xBA   ",
                                             "\xCB"};
inline constexpr GlyphSet cp932GlyphSet{"\x03\x06\x06\x06", "\x19\x06\x06\x06", "\x05   ", "\x16"};
inline constexpr char blankContinuation[5] = "    ";

struct RunState;

// showProcessTree: sorts the table by pid, applies the orphan rule and
// prints the whole tree to run.out; listLevel 2 or 3.
void showProcessTree(RunState& run, std::span<ProcessEntry> table, std::int32_t listLevel);

// selectGlyphSet: sets run.activeGlyphSet, for listLevel 3 the set of the
// current code page.
void selectGlyphSet(RunState& run, std::int32_t listLevel);

// queryCodePage: the current code page (DosQueryCp's first entry).
std::uint32_t queryCodePage();
