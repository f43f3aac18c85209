// The process tree view of /L+ and /L++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "process/process_snapshot.h"

struct RunState;

// showProcessTree: sorts the table by pid, applies the orphan rule and
// prints the whole tree to run.out; listLevel 2 or 3.
void showProcessTree(RunState& run, std::span<ProcessEntry> table, std::int32_t listLevel);
