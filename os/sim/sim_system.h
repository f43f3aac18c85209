// The simulated OS/2 system behind quelp-sim and the unit tests: a fixture
// text describes it, and the calls of os/os2.h answer from it.
//
// Fixture lines (blank lines and lines whose first non-blank byte is '#' are
// ignored; words are separated by blanks and tabs; a line may end in CR LF):
//   codepage N          the code page DosQueryCp reports (default 437)
//   dbcs LO-HI ...      one to seven lead-byte ranges, hexadecimal bytes 01-FF
//   dbcs-fails          DosQueryDBCSEnv fails
//   status-rc N         DosQProcStatus returns N, the records written all the same
//   status-garbage      DosQProcStatus leaves no valid chain of records and
//                       returns status-rc (0 without one) all the same
//   cwd PATH            current drive and directory, X:\... (default C:\)
//   pathinfo-fails      DosQueryPathInfo fails
//   pathinfo-no-memory  DosQueryPathInfo runs out of memory: it returns 8
//   memory-fails-after N  once a snapshot is taken, N more allocations that
//                       the program can do without succeed, and every later
//                       one fails (PortRefusesMemory)
//   process PID PPID [threads=N] [kill-rc=N] [hold-rc=N] [module-fails] [self]
//           [ended | ends-when-held | replaced | replaced-when-held]
//           [exec=PATH] PATH
//                       one process, in snapshot order
// Every line but `process` may appear once; a second one is malformed, and so
// is a second process line naming the same pid. Numbers are decimal and fit
// 32 bits (threads=N 16 bits). PATH runs from the first word that is none of
// the process options to the end of the line, trailing blanks removed, and
// may be absent; a path that reads like an option is written with an escape
// (%6Dodule-fails). In PATH, exec=PATH and cwd, %XX is the byte with that
// hexadecimal value and %% is '%'; a NUL byte, raw or as %00, is malformed.
//
// What became of a process after the snapshot, as the host's hold tells it
// apart; each (but an exec of the very program it ran) ends in a 303, from
// the hold or from the kill, and nothing is killed:
//   ended               it ended
//   replaced            it ended and its id was given to a new process of the
//                       same module: the id and the name alone would pass
//   exec=PATH           it now runs PATH (written as in PATH, no blanks): held
//                       only while PATH is its listed module path
//   ends-when-held      it is held, then ends (at the prompt, say): the kill
//                       finds it gone, 303
//   replaced-when-held  it is held, then ends and its id goes to a new
//                       process of the same module: the kill reaches
//                       neither, 303
// ended, ends-when-held, replaced and replaced-when-held exclude each other.
// And one that is no fate:
//   self                the process of the caller itself (quelp's own): a
//                       kill sends it nothing and returns 0, and it runs on
//                       (kill-rc= does not apply)
//
// Waiting for the end, on a simulated clock that starts at 0 and moves only
// by these lines and by the waits, so that no test sleeps:
//   kill-time MS        each signalling DosKillProcess takes MS (before its signal)
//   wait [MS]           the run waits for what it signalled (at most MS): --wait
//   kill-after MS       the run forces what still runs MS after its signal: --kill-after
//   process options:
//     ends-after=MS     it ends MS after its signal (default: at the signal)
//     ignores-term      the signal does not end it; PortForceProcess does
//     ignores-kill      PortForceProcess does not end it either
//   open-files N        at most N kept processes are watched at once: while N
//                       run whose end no PortWaitKilled has reported, a hold
//                       returns 4 (ERROR_TOO_MANY_OPEN_FILES), as the host's
//                       does where descriptors are short
// PortWaitKilled reports the ends that have come by the clock, then moves it
// to the first of: an end, a force falling due, the deadline (with
// noTimeLimit and nothing to come, at once: 640); a process ended once the
// clock has reached its end; PortForceProcess is logged as
// "PortForceProcess PID RC".
//
// The calls: DosQProcStatus reports an overflow (111) before status-rc, so a
// caller that grows its buffer ends up with every record. Each call is a
// pass over the system, but a call right after an overflow with exactly
// twice that size, which lays out the records of the pass that overflowed.
// The first pass lists every process line; a later one leaves out the
// processes that have ended since (killed, ended, ended when held) and
// lists a replaced one's id as the new process it now is. PortHoldProcess
// holds a process of the fixture whose module name (empty for module-fails)
// is the one given and that is still that process running that module, and
// returns the line's hold-rc instead when it is nonzero; the hold ends with
// the next hold (held or not), a kill or PortReleaseProcess. DosKillProcess
// returns 87 for an action other than DKP_PROCESS (the hold stays), 303 for
// an id that is not held, else the held line's kill-rc (0 by default), and a
// process killed with 0 has ended: no later hold reaches it. Every
// DosKillProcess call is logged, refused ones with their code (the program
// asks for no kill after a refused hold, so such a target leaves no line).
// PortSetStatusFields keeps its scope for the passes after it, which then
// hold the processes of those ids alone (every field filled regardless);
// DosQueryModuleName fails with 5 for module-fails; DosQueryPathInfo reads
// its path by the dbcs ranges, so a backslash that ends a double-byte
// character separates nothing, and takes X: without a backslash against the
// current directory when X is its drive and against X:\ otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "os/lead_bytes.h"
#include "os/os2.h"

// SimFate: what became of a process after the snapshot.
enum class SimFate {
  Runs,             // still the process the snapshot read
  Ended,            // gone before the hold: its id names no process
  EndsWhenHeld,     // ends once it is held
  Replaced,         // ended, its id given to a new process of the same module
  ReplacedWhenHeld, // replaced once it is held
};

// SimProcess: one process line.
struct SimProcess {
  std::uint32_t pid = 0;
  std::uint32_t parentPid = 0;
  std::uint16_t threadCount = 0;  // thread records written after its process record
  std::uint32_t killRc = 0;       // what DosKillProcess returns for it
  std::uint32_t holdRc = 0;       // what PortHoldProcess returns for it
  std::uint16_t moduleHandle = 0; // handle of its entry in SimSystem::modules
  SimFate fate = SimFate::Runs;   // what became of it after the snapshot
  bool self = false;              // the caller's own process: a kill sends it nothing
  bool execed = false;            // exec=: it runs execPath since the snapshot
  std::string execPath;           // as decoded
  bool ignoresTerm = false;       // ignores-term: its signal does not end it
  bool ignoresKill = false;       // ignores-kill: not even PortForceProcess ends it
  std::uint64_t endsAfter = 0;    // ends-after=MS: it ends this long (ns) after its signal
};

// SimModule: what DosQueryModuleName answers for one handle.
struct SimModule {
  std::string path;        // fully qualified module path, as decoded
  bool queryFails = false; // module-fails
};

// SimSystem: the whole simulated system.
struct SimSystem {
  std::uint32_t codePage = 437;
  std::vector<LeadByteRange> leadByteRanges; // at most seven
  bool dbcsFails = false;
  std::uint32_t statusRc = 0;            // returned by DosQProcStatus when the records fit
  bool statusGarbage = false;            // DosQProcStatus fills the buffer with noise
  std::string currentDirectory = "C:\\"; // X:\..., as written
  bool pathInfoFails = false;
  bool pathInfoNoMemory = false;
  std::uint64_t killTime = 0; // kill-time MS: the clock's advance (ns) by each signal
  // What the start-up of quelp-sim puts into the run record, since the
  // simulated command line keeps the design's rule for '-' arguments.
  bool waitForEnd = false;                    // wait [MS]
  std::uint64_t waitLimit = noTimeLimit;      // its MS in ns
  std::uint64_t killAfter = noTimeLimit;      // kill-after MS, in ns
  std::uint32_t openFiles = 0;                // open-files N; 0: no limit
  bool memoryFails = false;                   // memory-fails-after
  std::uint32_t allocationsBeforeFailure = 0; // its N
  std::vector<SimProcess> processes;          // snapshot order
  // Handle h names modules[h - 1]. Process lines with the same path and the
  // same module-fails share one handle, as processes of one executable do on
  // OS/2; so a fixture of any length fits the 16-bit handle field as long as
  // it names at most 65535 distinct modules (more are malformed).
  std::vector<SimModule> modules;
};

// parseSimFixture: the system the fixture text describes, into `system`;
// Ok, or Refused with "line N: what is wrong" in error (`system` then
// undefined).
Result parseSimFixture(std::string_view text, SimSystem& system, std::string& error);

// loadSimFixture: replaces the running system with the fixture's and clears
// the kill log; Ok, or Refused with the parse error in error, the system
// then being the default one (no processes).
Result loadSimFixture(std::string_view text, std::string& error);

// simSystem: the running system.
const SimSystem& simSystem();

// simKillLog: the "DosKillProcess ACTION PID RC\n" lines since the last load;
// valid until the next call of the system.
std::string_view simKillLog();
