// The exit codes of a run, apart from runMain so that the memory reserve's
// last-resort exit can name its code without including the driver.
#pragma once

#include <cstdint>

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
  ExitNotEnded = 3,     // --wait, --kill-after: a process signalled still ran when the wait ended
};
