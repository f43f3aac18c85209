// The program driver: the entry operation, its exit codes (exit_status.h),
// and the conversion of a target into a process id.
#pragma once

#include <cstdint>

#include "driver/exit_status.h"
#include "process/run_state.h"

// runMain: the whole run on the standard streams; its result is the process
// exit code.
int runMain(int argc, const char* const* argv, const char* const* envp);

// runMain: the whole run with a record the caller set up (its streams, the
// platform's option syntax); the record is used as it stands, so it starts
// as a fresh RunState would.
int runMain(RunState& run, int argc, const char* const* argv, const char* const* envp);

// parsePid: the process id written in the text (decimal, or hexadecimal
// under the run's /X), 0 for an empty text, -1 when it is not a number.
std::int32_t parsePid(const RunState& run, const char* text);

// deriveProgramName: fills run.programName from argv[0]: its base name
// without extension, upper-cased, and cut to 259 bytes when longer.
void deriveProgramName(RunState& run, const char* argv0);
