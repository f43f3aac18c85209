// The one snapshot of the process table a run works on.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/failure.h"

// ProcessEntry: one process of the snapshot.
struct ProcessEntry {
  std::int32_t pid;       // process id (32 bits on this port)
  std::int32_t parentPid; // parent id; the tree view may set it to 0
  char moduleName[260];   // full module path; empty when the query failed
  std::int32_t marked;    // listed, selected or drawn; never cleared
};

// ProcessTable: the entries in snapshot order.
using ProcessTable = std::vector<ProcessEntry>;

// The status buffer queryProcessTable asks with: this many bytes first,
// doubled after each overflow up to the largest (a larger system is walked
// as far as the largest buffer reaches rather than not at all).
inline constexpr std::uint32_t statusBufferFirstSize = 0xFF00;
inline constexpr std::uint32_t statusBufferLargestSize = 64u << 20;

// queryProcessTable: builds the table from DosQProcStatus; Ok. Failed, the
// table empty, with the status call's code in queryError when it failed and
// ignoreQueryError is 0, or ERROR_NOT_ENOUGH_MEMORY when the buffer or the
// table cannot be had: the run reports that code.
Result queryProcessTable(ProcessTable& table, std::int32_t& count, std::int32_t ignoreQueryError,
                         std::uint32_t& queryError);

// walkStatusBuffer: appends one entry per process record of the buffer, in
// order, stopping at the end record or at the first record or thread range
// that would leave the buffer or not follow the one before; NoMemory, the
// table unchanged, when memory for its entries cannot be had.
Result walkStatusBuffer(std::span<const unsigned char> buffer, ProcessTable& table);
