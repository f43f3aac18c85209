// The program driver: the entry operation, the exit codes, and the
// conversion of a target into a process id.
#pragma once

#include <cstdint>

#include "process/run_state.h"

// ExitStatus: the exit code of a run without /R. With /R the run returns
// the pid of the last process listed or killed instead, on every path.
enum ExitStatus : std::int32_t {
  ExitSuccess = 0,      // done, also when targets matched nothing or a kill failed, and
                        // the answer to --help, -h or --version
  ExitUsage = 1,        // the usage text, or options refused at validation
  ExitUserQuit = 1,     // the user ended the confirmation dialogue
  ExitQueryFailed = 2,  // the process information query failed (/-F)
  ExitNoMemory = 2,     // memory ran out
  ExitOutputFailed = 2, // a write to standard output failed; also under /R
};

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

// deriveProgramName: fills run.programName from argv[0]; 1 when it fit, 0
// when the base name had 260 bytes or more and was cut to 259.
int deriveProgramName(RunState& run, const char* argv0);
