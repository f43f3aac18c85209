// Target processing: one target (a process id or a module-name pattern)
// turned into listing or killing, with the confirmation dialogue.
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
};

// Target: one target, as the driver read it from the command line. The
// default, pid 0, lists the whole table: the flat list of /L without targets.
struct Target {
  TargetKind kind = TargetKind::Pid;
  std::int32_t pid = 0;       // for Pid
  std::string_view pattern{}; // for Pattern, exactly as typed
};

// listTarget: shows the entries the target selects and were not listed
// before, marking them; returns the pid of the last one, 0 if none. Sets
// run.outOfMemory when a pattern could not be prepared or matched for want
// of memory (it then selects nothing more and is not warned about).
std::int32_t listTarget(RunState& run, std::span<ProcessEntry> table, const Target& target);

// killTarget: kills the entries the target selects and were not selected
// before, marking them, asking first where /P or a wildcard calls for it;
// returns the pid of the last one killed, 0 if none. Sets run.userQuit when
// the user ends the dialogue, and run.outOfMemory as listTarget does.
std::int32_t killTarget(RunState& run, std::span<ProcessEntry> table, const Target& target);
