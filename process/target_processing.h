// Target processing: one target (a pid, a module-name pattern, or all
// processes) turned into listing or killing, with the confirmation dialogue.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "process/process_snapshot.h"
#include "process/run_state.h"

// TargetKind: what a target names.
enum class TargetKind {
  Pid,     // one process id; 0 selects nothing to kill and every process to list
  Pattern, // a module-name pattern
  All,     // every process: the flat list of /L without targets
};

// Target: one target, as the driver read it from the command line.
struct Target {
  TargetKind kind = TargetKind::All;
  std::int32_t pid = 0;       // for Pid
  std::string_view pattern{}; // for Pattern, exactly as typed
};

// TargetMode: what is done to the processes a target selects.
enum class TargetMode { Kill, List };

// processTarget: lists or kills the entries the target selects, marking them;
// returns the pid of the last entry listed or killed, 0 if none. Sets
// run.userQuit when the user ends the dialogue, and run.outOfMemory when a
// pattern could not be qualified for want of memory (it then selects
// nothing and is not warned about).
std::int32_t processTarget(RunState& run, std::span<ProcessEntry> table, TargetMode mode,
                           const Target& target);
