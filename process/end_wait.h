// Waiting for the end: a run under --wait or --kill-after keeps every
// process it signals pinned, forces what still runs once its time after
// SIGTERM is up, and waits until all have ended or its time is up.
#pragma once

#include "base/failure.h"
#include "process/run_state.h"

// beginEndWait: asks the system to keep what the run signals, when the run
// waits for the end; before the first kill.
void beginEndWait(const RunState& run);

// noteKilled: records the line of a process the run has just signalled,
// when the system keeps it (it does not keep quelp's own process); NoMemory when there is
// no room to record it (run.outOfMemory is then set).
Result noteKilled(RunState& run, const ProcessEntry& entry);

// waitTurn: waits until one kept process has ended, forcing those whose
// time is up, at most what is left of the run's --wait time (one limit for
// all its waits); Ok when one has ended, so that its descriptor is free for
// the next hold; Refused when none did, or none is kept, or output has
// failed meanwhile (no later kill may go unreported).
Result waitTurn(RunState& run);

// EndOfWait: how the wait after the last target ended.
enum class EndOfWait {
  AllEnded, // every process signalled has ended, or none was
  NotEnded, // some still ran when the time was up: each was reported
};

// waitForEnd: after the last target: forces what still runs past its
// --kill-after time ("Forced: " and its line, unless /Q), waits until every
// kept process has ended or what is left of the --wait time is up, and
// reports each that the system says still runs ("Process did not end: " and
// its line, even under /Q).
EndOfWait waitForEnd(RunState& run);
