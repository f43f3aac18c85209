// The one snapshot of the process table a run works on.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/failure.h"
#include "os/port_allocator.h"

// ProcessEntry: one process of the snapshot.
struct ProcessEntry {
  std::int32_t pid;       // process id (32 bits on this port)
  std::int32_t parentPid; // parent id; the tree view may set it to 0
  char moduleName[260];   // full module path; empty when the query failed
  std::int32_t marked;    // listed, selected or drawn; never cleared
};

// ProcessTable: the entries in snapshot order, in the platform's memory
// (272 bytes a process: the largest array of a run).
using ProcessTable = PortVector<ProcessEntry>;

// The status buffer queryProcessTable asks with: this many bytes first,
// doubled after each overflow up to the largest (a larger system is walked
// as far as the largest buffer reaches rather than not at all).
inline constexpr std::uint32_t statusBufferFirstSize = 0xFF00;
inline constexpr std::uint32_t statusBufferLargestSize = 64u << 20;

// SnapshotRequest: what the run needs of the system.
struct SnapshotRequest {
  bool parentIds = false;                // the tree: parent ids, which cost a read per process
  bool scoped = false;                   // only the processes of pids are needed
  std::span<const std::uint32_t> pids{}; // with scoped: the ids the targets name
};

// queryProcessTable: tells the platform what the request needs, then builds
// the table from DosQProcStatus (in which a scoped request may find fewer
// processes than the system runs); Ok. NoMemory, the table empty, when
// memory runs out: the buffer or the table cannot be had, or a call answers
// ERROR_NOT_ENOUGH_MEMORY (under /F as well: an empty table would report
// the failure as success). Failed, the table empty, with the call's code in
// queryError, when the platform refuses the request or the status call
// fails and ignoreQueryError is 0.
Result queryProcessTable(ProcessTable& table, const SnapshotRequest& request,
                         std::int32_t ignoreQueryError, std::uint32_t& queryError);

// walkStatusBuffer: appends one entry per process record of the buffer, in
// order, stopping at the end record or at the first record or thread range
// that would leave the buffer or not follow the one before; NoMemory, the
// table unchanged, when memory for its entries cannot be had.
Result walkStatusBuffer(std::span<const unsigned char> buffer, ProcessTable& table);
