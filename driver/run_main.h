// The program driver: the entry operation, its exit codes (exit_status.h),
// and the conversion of a target into a process id.
#pragma once

#include <cstdint>

#include "base/failure.h"
#include "driver/exit_status.h"
#include "process/run_state.h"

// runMain: the whole run on the standard streams; its result is the process
// exit code.
int runMain(int argc, const char* const* argv, const char* const* envp);

// runMain: the whole run with a record the caller set up (its streams, the
// platform's option syntax); the record is used as it stands, so it starts
// as a fresh RunState would.
int runMain(RunState& run, int argc, const char* const* argv, const char* const* envp);

// parsePid: Ok with the process id written in the text (decimal, or
// hexadecimal under the run's /X) in pid, 0 for an empty text; a 32-bit value
// above INT32_MAX stands as the negative id of its bits, which names no
// process of the host. Refused, pid untouched, when the text is not a number
// of at most 32 bits: the driver then takes it as a module-name pattern.
Result parsePid(const RunState& run, const char* text, std::int32_t& pid);

// deriveProgramName: fills run.programName from argv[0]: its base name
// without extension, upper-cased, and cut to 259 bytes when longer. Under
// run.dotFileNames the dots a base name begins with start no extension.
void deriveProgramName(RunState& run, const char* argv0);
