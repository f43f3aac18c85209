// The simulated OS/2 system behind quelp-sim and the unit tests: a fixture
// text describes it, and the calls of os/os2.h answer from it.
//
// The fixture's lines, the process options and the escapes of a path are
// described once, for its writers and for this code alike, in
// doc/fixture.md and doc/fixture-waiting.md; a test holds those pages
// against the words the reader knows (simFixtureWords). What follows is
// how the calls answer from the system it describes.
//
// The clock: a simulated one that starts at 0 and moves only by kill-time,
// by the ends-after= of a process and by the waits, so that no test sleeps.
// PortWaitKilled reports the ends that have come by the clock, then moves it
// to the first of: an end, a force falling due, the deadline (with
// noTimeLimit and nothing to come, at once: 640); a process ended once the
// clock has reached its end. Under open-files N, while N kept processes run
// whose end no PortWaitKilled has reported, a hold returns 4
// (ERROR_TOO_MANY_OPEN_FILES), as the host's does where descriptors are
// short. PortForceProcess is logged as "PortForceProcess PID RC", and a kill
// with a signal other than TERM as "DosKillProcess ACTION PID RC SIGNAME".
// Once a snapshot is taken, memory-fails-after N lets N more allocations
// that the program can do without succeed and refuses every later one
// (PortRefusesMemory).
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
#include "os/status_buffer.h"
#include "os/status_fields.h"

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
  std::uint64_t handles = 0;      // handles=: the signals it catches, bit n-1 for signal n
  std::string arguments;          // args=: its arguments as a process line shows them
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
  // simulated command line keeps the OS/2 rule (a '-' argument is a target)
  // and so has no --wait or --kill-after.
  bool waitForEnd = false;                    // wait [MS]
  std::uint64_t waitLimit = noTimeLimit;      // its MS in ns
  std::uint64_t killAfter = noTimeLimit;      // kill-after MS, in ns
  std::uint32_t openFiles = 0;                // open-files N; 0: no limit
  std::string signal;                         // signal NAME: --signal, as written
  bool requireHandler = false;                // require-handler: --require-handler
  bool showArguments = false;                 // args: --args
  bool memoryFails = false;                   // memory-fails-after
  std::uint32_t allocationsBeforeFailure = 0; // its N
  std::vector<SimProcess> processes;          // snapshot order
  // Handle h names modules[h - 1]. Process lines with the same path and the
  // same module-fails share one handle, as processes of one executable do on
  // OS/2; so a fixture of any length fits the 16-bit handle field as long as
  // it names at most 65535 distinct modules (more are malformed).
  std::vector<SimModule> modules;
};

// simNoProcess: the line of no process.
inline constexpr std::size_t simNoProcess = static_cast<std::size_t>(-1);

// simTerminationSignal: the signal DosKillProcess sends unless PortSetSignal
// chose another.
inline constexpr std::uint32_t simTerminationSignal = 15;

// SimKept: a process signalled while keeping was asked for.
struct SimKept {
  std::size_t line;
  std::uint64_t signalledAt;
  std::uint64_t endsAt; // noTimeLimit: never
  bool reported;        // PortWaitKilled has reported its end
  bool forced;          // PortForceProcess sent it its force
  bool dueReported;     // PortWaitKilled has reported it due to be forced
};

// PortState on the simulated system: the running system and what the calls
// changed since its load, in one record, which every call reaches.
struct PortState {
  SimSystem system; // as loaded (loadSimFixture)
  // The records DosQProcStatus lays out: every line's, and the latest pass's
  // (room for every line had at the load, so that the call takes no memory).
  std::vector<StatusRecord> statusRecords;
  std::vector<StatusRecord> passRecords;
  bool passTaken = false;
  std::uint32_t overflowedSize = 0; // of the call that just overflowed, else 0
  StatusFields fields;              // the ids a pass is asked for, as the host reads them
                                    // alone; every process when not scoped
  std::vector<char> killLog;        // simKillLog
  // The line of the held process, the lines of processes that have ended,
  // and of those whose id a new process has since (a later pass lists that
  // one).
  std::size_t held = simNoProcess;
  std::vector<bool> ended;
  std::vector<bool> reused;
  // memory-fails-after, once a snapshot is taken: allocations still granted.
  bool refusingMemory = false;
  std::uint32_t allocationsLeft = 0;
  // The signal PortSetSignal chose, and its name.
  std::uint32_t signal = simTerminationSignal;
  char signalName[PORT_SIGNAL_NAME_SIZE] = "TERM";
  // The waiting calls: the clock, and the processes kept since PortKeepKilled.
  std::uint64_t clock = 0;
  bool keeping = false;
  std::uint64_t forceAfter = noTimeLimit;
  std::vector<SimKept> kept;
};

// simFixtureWords: every line keyword and process option the fixture reader
// knows, each as a fixture writes it (an option that takes a value with its
// '=').
std::vector<std::string_view> simFixtureWords();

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

// simRealTime: the numbers of the simulated system's real-time signals.
inline constexpr std::uint32_t simFirstRealTime = 34;
inline constexpr std::uint32_t simLastRealTime = 64;

// simKillLog: the "DosKillProcess ACTION PID RC\n" lines since the last load;
// valid until the next call of the system.
std::string_view simKillLog();
