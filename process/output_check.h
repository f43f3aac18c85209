// Output that cannot be written is a failure of the run, never a success:
// the first failed write to the run's output is remembered with its code,
// and the run stops and ends with it. Results go out before any diagnostic,
// so that output and error merged keep the order of events.
#pragma once

#include "base/failure.h"
#include "process/run_state.h"

// flushOutput: writes out what the output holds; Failed once a write to it
// has failed (the first failure's code kept in run.outputError).
Result flushOutput(RunState& run);

// outputFailed: a write to the output has failed; no further kill, prompt
// or target then. No system call while the stream is sound; once its error
// flag is set, the first call flushes it to learn the failure's code.
bool outputFailed(RunState& run);

// beginDiagnostic: flushes the output before a message goes to run.err.
void beginDiagnostic(RunState& run);
