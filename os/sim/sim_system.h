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
//   process PID PPID [threads=N] [kill-rc=N] [hold-rc=N] [module-fails] PATH
//                       one process, in snapshot order
// Every line but `process` may appear once; a second one is malformed, and so
// is a second process line naming the same pid. Numbers are decimal and fit
// 32 bits (threads=N 16 bits). PATH runs from the first word that is none of
// the four process options to the end of the line, trailing blanks removed,
// and may be absent; a path that reads like an option is written with an
// escape (%6Dodule-fails). In PATH and in cwd, %XX is the byte with that
// hexadecimal value and %% is '%'; a NUL byte, raw or as %00, is malformed.
//
// The calls: DosQProcStatus reports an overflow (111) before status-rc, so a
// caller that grows its buffer ends up with every record; DosKillProcess
// logs every call and returns the line's kill-rc, 303 for a pid no line
// names, 87 for an action other than DKP_PROCESS, and leaves the process in
// the system; PortHoldProcess returns the line's hold-rc (303 for a pid no
// line names) and PortSetStatusFields changes nothing, every field being
// filled regardless; DosQueryPathInfo reads its path by the dbcs ranges, so a
// backslash that ends a double-byte character separates nothing, and takes
// X: without a backslash against the current directory when X is its drive
// and against X:\ otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/lead_bytes.h"

// SimProcess: one process line.
struct SimProcess {
  std::uint32_t pid = 0;
  std::uint32_t parentPid = 0;
  std::uint16_t threadCount = 0;  // thread records written after its process record
  std::uint32_t killRc = 0;       // what DosKillProcess returns for it
  std::uint32_t holdRc = 0;       // what PortHoldProcess returns for it
  std::uint16_t moduleHandle = 0; // handle of its entry in SimSystem::modules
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
  std::vector<SimProcess> processes; // snapshot order
  // Handle h names modules[h - 1]. Process lines with the same path and the
  // same module-fails share one handle, as processes of one executable do on
  // OS/2; so a fixture of any length fits the 16-bit handle field as long as
  // it names at most 65535 distinct modules (more are malformed).
  std::vector<SimModule> modules;
};

// parseSimFixture: the system the fixture text describes, into `system`;
// "" on success, else "line N: what is wrong" (`system` then undefined).
std::string parseSimFixture(std::string_view text, SimSystem& system);

// loadSimFixture: replaces the running system with the fixture's and clears
// the kill log; "" on success, else the parse error, and the system is then
// the default one (no processes).
std::string loadSimFixture(std::string_view text);

// simSystem: the running system.
const SimSystem& simSystem();

// simKillLog: the "DosKillProcess ACTION PID RC\n" lines since the last load.
const std::string& simKillLog();
