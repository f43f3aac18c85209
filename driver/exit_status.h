// How a run ended, and the one place that turns that into the exit code;
// apart from runMain so that the memory reserve's last-resort exit takes its
// code from the same switch without including the driver.
#pragma once

#include <cstdint>

// RunEnd: how a run ended.
enum class RunEnd {
  Done,               // the last target handled, also when targets matched nothing; the
                      // answer to --help, -h or --version
  Usage,              // the usage text (/?), or options that cannot go together
  UnrecognizedOption, // an option token that is none
  QueryFailed,        // the process information query failed
  UserQuit,           // the user ended the confirmation dialogue
  OutOfMemory,        // memory ran out
  NotEnded,           // --wait, --kill-after: a process signalled still ran when the wait ended
  TerminationFailed,  // a termination failed: a process the run was to end may still run
  OutputFailed,       // a write to standard output failed
};

// exitCode: the process exit code of a run that ended so. Under /R
// (returnPid) it is lastPid on every path but a failed output.
constexpr std::int32_t exitCode(RunEnd end, bool returnPid, std::int32_t lastPid) {
  // The ends stand in the order of their codes; a failed output, which no
  // /R overrides, comes last.
  std::int32_t code = 0;
  switch (end) {
  case RunEnd::Done:
    code = 0;
    break;
  case RunEnd::Usage:
  case RunEnd::UnrecognizedOption:
  case RunEnd::UserQuit:
    code = 1;
    break;
  case RunEnd::QueryFailed:
  case RunEnd::OutOfMemory:
    code = 2;
    break;
  case RunEnd::NotEnded:
  case RunEnd::TerminationFailed:
    code = 3;
    break;
  case RunEnd::OutputFailed:
    // Even under /R: a pid would read as a run whose report was seen.
    return 2;
  }
  return returnPid ? lastPid : code;
}
