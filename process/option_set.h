// The option model's record: every option value of a run, filled by the
// driver from the preset variable and the command line, read by the rest.
#pragma once

#include <cstdint>

#include "os/os2.h"

// ConfirmMode: when target processing asks before killing.
enum ConfirmMode : std::int32_t {
  ConfirmNever = -1,   // /Y, or the answer A
  ConfirmWildcard = 0, // only for a pattern whose name part holds * or ?
  ConfirmAlways = 1,   // /P
};

// OptionSyntax: which arguments are options. On OS/2 only an argument that
// begins with '/' is one; on a Linux command line an argument such as -9 or
// --help is typed out of habit, and read as a pattern it would kill by that
// name while the other targets went ahead. The host therefore takes every
// argument of two bytes or more that begins with '-' for an option too;
// the driver understands --help, -h and --version, and any other is
// unrecognized. A lone '-' stays a target.
enum class OptionSyntax : std::int32_t {
  Slash,        // the OS/2 rule: every argument not beginning with '/' is a target
  SlashAndDash, // the host's rule
};

// OptionSet: every option value, eight 32-bit fields in this order and
// nothing else: no padding, so two sets compare byte for byte, and
// listLevel and confirmMode need more than two values anyway.
struct OptionSet {
  std::int32_t ignoreQueryError = 1;          // /F: a failed status query is not fatal
  std::int32_t listLevel = 0;                 // 0 kill, 1 /L list, 2 /L+ tree, 3 /L++ drawn tree
  std::int32_t hexPids = 0;                   // /X: ids read and shown in hexadecimal
  std::int32_t showHelp = 0;                  // /?: print the usage text and stop
  std::int32_t targetCount = 0;               // arguments that are not options
  std::int32_t returnPid = 0;                 // /R: exit code is the last pid listed or killed
  std::int32_t confirmMode = ConfirmWildcard; // /P, /Y; the answer A sets ConfirmNever
  std::int32_t quiet = 0;                     // /Q: no listings, Killed: lines, warnings
};

// WaitOptions: the port's own --wait and --kill-after, a record beside
// OptionSet, which holds the OS/2 options alone. On OS/2 the kill ended the
// process; on Linux SIGTERM only asks, so a run may wait for the end of what
// it signalled.
struct WaitOptions {
  bool waitForEnd = false;               // --wait: wait until every process signalled has ended
  std::uint64_t waitLimit = noTimeLimit; // --wait=D: at most D, in nanoseconds
  std::uint64_t killAfter = noTimeLimit; // --kill-after=D: SIGKILL D after a process's SIGTERM
};

// waitsForEnd: the run waits for the end of what it signals.
inline bool waitsForEnd(const WaitOptions& wait) {
  return wait.waitForEnd || wait.killAfter != noTimeLimit;
}

// SignalOptions: the port's own --signal and --require-handler. A Linux
// user sends HUP to reload, STOP and CONT to pause and resume; the number
// and the name are the platform's (PortQuerySignal).
struct SignalOptions {
  std::uint32_t number = 0;              // --signal: what is sent in place of TERM; 0: not given
  char name[PORT_SIGNAL_NAME_SIZE] = {}; // its upper-case name without SIG ("HUP")
  bool requireHandler = false;           // --require-handler: only to processes that catch it
};
