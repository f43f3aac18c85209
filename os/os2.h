// The OS/2 control-program and national-language-support calls quelp uses,
// declared from what their callers need. Two platforms implement them: the
// host (the running Linux system) and the simulated system of the tests.
// The comment on each call is its contract: what both platforms promise and
// the callers rely on, return codes included. No call prints, exits or
// keeps a caller's pointer past its return. None lets an exception out:
// each is noexcept, and takes no memory that could throw.
//
// State kept between calls, on both platforms, until the process ends, is
// one record, PortState (declared below; the host defines it in
// os/host/port_state.h, the simulated system in os/sim/sim_system.h):
// - the latest snapshot: the records the last DosQProcStatus read, the
//   module names behind their handles, and what proves each process's
//   identity. DosQueryModuleName and PortHoldProcess read it; the next
//   DosQProcStatus replaces it.
// - the held process, if any: from PortHoldProcess to the next hold, the
//   kill of it, or PortReleaseProcess.
// - the fields PortSetStatusFields asked for, until it is called again.
// - the signal PortSetSignal chose, until it is called again.
// - the processes kept for the wait, from PortKeepKilled to the next one:
//   what became of each (runs, forced, ended), its signal's time and when it
//   falls due to be forced. The platform alone answers for them.
// - the memory PortAllocMemory gave out, until PortFreeMemory gives it back
//   (the host keeps the chunks of large pages it cuts blocks from).
// - on the host, whether the environment's locale is still to be set: its
//   start-up leaves that to the first question about the code page.
// The host also keeps open the /proc the latest snapshot read, which the
// hold reads through, until the next DosQProcStatus.
#pragma once

#include <cstdint>

// PortState: what the platform keeps between calls (the list above); only
// the platform's own code sees inside it, through portState().
struct PortState;
PortState& portState() noexcept;

using APIRET = std::uint32_t;

inline constexpr APIRET NO_ERROR = 0;
inline constexpr APIRET ERROR_FILE_NOT_FOUND = 2;         // nothing to read where it should be
inline constexpr APIRET ERROR_PATH_NOT_FOUND = 3;         // a path that leads nowhere
inline constexpr APIRET ERROR_TOO_MANY_OPEN_FILES = 4;    // no descriptor left
inline constexpr APIRET ERROR_ACCESS_DENIED = 5;          // not permitted
inline constexpr APIRET ERROR_INVALID_HANDLE = 6;         // a handle that names nothing
inline constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;      // no memory left
inline constexpr APIRET ERROR_INVALID_PARAMETER = 87;     // an argument the call does not take
inline constexpr APIRET ERROR_BUFFER_OVERFLOW = 111;      // the result does not fit
inline constexpr APIRET ERROR_WAIT_NO_CHILDREN = 128;     // nothing left to wait for
inline constexpr APIRET ERROR_FILENAME_EXCED_RANGE = 206; // a name too long
inline constexpr APIRET ERROR_INVALID_PROCID = 303;       // no such process
inline constexpr APIRET ERROR_TIMEOUT = 640;              // the time ran out

inline constexpr std::uint32_t DKP_PROCESS = 1;       // DosKillProcess: that process alone
inline constexpr std::uint32_t FIL_QUERYFULLNAME = 5; // DosQueryPathInfo: fully qualified name
inline constexpr std::uint32_t CCHMAXPATH = 260;      // path buffers, terminator included

struct COUNTRYCODE {
  std::uint32_t country;  // 0: the default country
  std::uint32_t codepage; // 0: the current process code page
};

// DosQProcStatus: fills `buffer` with one record per process of the system,
// in snapshot order, and an end record (layout in os/status_buffer.h). The
// records' module handles stay valid for DosQueryModuleName until the next
// call.
// - NO_ERROR.
// - ERROR_BUFFER_OVERFLOW: the records did not all fit. The buffer holds the
//   whole records that fit and an end record.
// - ERROR_FILE_NOT_FOUND: the system keeps no process information to read
//   (the host without /proc).
// - another code: the system could not be read. The buffer holds whatever
//   was written, possibly no valid chain of records.
// Retry rule: a call right after an overflow, with exactly twice that size,
// lays out the records of the same pass rather than reading the system
// again. So a caller that doubles its buffer until the records fit gets one
// consistent snapshot, and a large system is read once.
APIRET DosQProcStatus(void* buffer, std::uint32_t size) noexcept;

// DosQueryModuleName: the fully qualified path of the module behind a handle
// of the latest DosQProcStatus, NUL-terminated in at most size bytes.
// NO_ERROR; ERROR_INVALID_HANDLE for a handle that names no module;
// ERROR_BUFFER_OVERFLOW when the path and its terminator do not fit (the
// buffer's contents are then undefined); ERROR_INVALID_PARAMETER for a null
// buffer; ERROR_ACCESS_DENIED when the module's name may not be read (the
// host then names the module by the process's short name instead).
APIRET DosQueryModuleName(std::uint32_t moduleHandle, std::uint32_t size, char* buffer) noexcept;

// DosKillProcess with DKP_PROCESS: terminates the process held by
// PortHoldProcess with that id (sends it the signal PortSetSignal chose, the
// termination signal unless another was), and nothing else: never its descendants,
// never a later process that was given the same id. The hold ends with it.
// Right before it signals, it proves again that the process runs the
// program it was held running: one that has run another since is not
// signalled.
// - NO_ERROR: signalled. For the caller's own process nothing is sent, and
//   the caller runs on.
// - ERROR_INVALID_PROCID: it is not held, or ended since it was held, or
//   runs another program since.
// - ERROR_ACCESS_DENIED: it may not be signalled (also outside the caller's
//   pid namespace).
// - ERROR_TOO_MANY_OPEN_FILES, ERROR_NOT_ENOUGH_MEMORY: processes are kept
//   (PortKeepKilled) and there is no room to keep it: nothing is sent.
// - ERROR_INVALID_PARAMETER: another action; the hold stays as it was.
APIRET DosKillProcess(std::uint32_t action, std::uint32_t pid) noexcept;

// DosQueryPathInfo with FIL_QUERYFULLNAME: the fully qualified form of a path
// in program notation (drive or root, backslashes, no '.' or '..'
// components), NUL-terminated in at most size bytes; the file-name part,
// wildcards included, stays as typed. A backslash that is the second byte of
// a double-byte character separates nothing. NO_ERROR;
// ERROR_FILENAME_EXCED_RANGE for a result of CCHMAXPATH bytes or more;
// ERROR_BUFFER_OVERFLOW when it does not fit size; ERROR_INVALID_PARAMETER for
// another level or a null argument; ERROR_PATH_NOT_FOUND for an empty path;
// another code when the path cannot be qualified. The buffer is written only
// on success (os/full_path.h holds the checks and the copy both share).
APIRET DosQueryPathInfo(const char* path, std::uint32_t infoLevel, void* buffer,
                        std::uint32_t size) noexcept;

// DosQueryCp: the process code pages into a list of size bytes; the first
// entry is the current one, and count receives the bytes of the list that
// were filled. NO_ERROR; ERROR_BUFFER_OVERFLOW when the list cannot hold one
// entry (count then 0; the caller assumes no code page);
// ERROR_INVALID_PARAMETER for a null argument.
APIRET DosQueryCp(std::uint32_t size, std::uint32_t* codePages, std::uint32_t* count) noexcept;

// DosQueryDBCSEnv: the lead-byte ranges of the code page (country 0, code
// page 0: the current ones) as (low, high) byte pairs ended by the pair 0 0,
// in at most size bytes; no ranges for a single-byte code page. NO_ERROR;
// ERROR_BUFFER_OVERFLOW when the ranges and the pair 0 0 do not all fit
// size: never the first ranges only, which a caller would take for the whole
// set; ERROR_INVALID_PARAMETER for a null argument or a code page the
// platform does not know; another code on failure. The buffer is undefined
// after any failure.
APIRET DosQueryDBCSEnv(std::uint32_t size, const COUNTRYCODE* country, char* buffer) noexcept;

// Calls of the port's own, beside the OS/2 ones.

inline constexpr std::uint32_t PSF_MODULES = 0x1; // PortSetStatusFields: module names only
inline constexpr std::uint32_t PSF_PARENTS = 0x2; // and parent ids
inline constexpr std::uint32_t PSF_SCOPE = 0x4;   // of the processes of the scope alone

// PortSetStatusFields: what the following DosQProcStatus calls must fill in,
// and of which processes. Without PSF_PARENTS a platform may leave every
// parent id 0, and so read less of each process (the host reads no stat
// line for a process whose executable it can name). With PSF_SCOPE it may
// leave out every process whose id is not one of the count ids at scope (in
// any order, repeats allowed; the ids are copied), and so read only those:
// the records it writes for them are the ones a snapshot of every process
// would write, and a hold proves them alike. Without PSF_SCOPE, scope and
// count are not read. NO_ERROR; ERROR_INVALID_PARAMETER for another field
// or a null scope of ids; ERROR_NOT_ENOUGH_MEMORY when the ids cannot be
// kept (what was set before then stays).
APIRET PortSetStatusFields(std::uint32_t fields, const std::uint32_t* scope,
                           std::uint32_t count) noexcept;

// PortHoldProcess: pins the process of the latest snapshot that has the id
// and was listed under moduleName. It must still be the very process the
// snapshot read, running the program it ran then, as the system the
// snapshot read tells it: the host reads nothing mounted over its files or
// its process table since. The next DosKillProcess of that id then reaches
// that process or none, even if it ends and its id is given to another. One
// process is held at a time: a hold (held or not), a kill and
// PortReleaseProcess end the one before.
// - NO_ERROR: held.
// - ERROR_INVALID_PROCID: the snapshot has no such process under that name;
//   or it has ended; or its id now names a new process (whatever it runs)
//   or a thread; or it runs another program since (another file, even one
//   whose name reads the same). Also for the ids 0 and above 2^31-1, which
//   name no one process.
// - another code: the system could not be asked.
APIRET PortHoldProcess(std::uint32_t pid, const char* moduleName) noexcept;

// PortReleaseProcess: ends the hold, if any.
void PortReleaseProcess() noexcept;

// PortRefusesMemory: true when the system has no memory for the allocation
// being made, one that the program can do without (new (std::nothrow));
// that allocation asks. The host never refuses this way: its allocator
// fails by itself. The simulated system refuses as its fixture says.
bool PortRefusesMemory() noexcept;

// PortAllocMemory: size bytes of memory, readable and writable, in *memory,
// until PortFreeMemory gives them back (DosAllocMem with PAG_COMMIT, by that
// model); what they hold before they are written is undefined. Pages of a
// large block that the caller never touches cost the host nothing; it backs
// large blocks with large pages where the system has them, so that a large
// table costs a few page faults, not one per 4 KiB, and fills the pages of
// a small one in one call. NO_ERROR; ERROR_NOT_ENOUGH_MEMORY when the
// memory cannot be had; ERROR_INVALID_PARAMETER for a null argument or size
// 0. It does not ask PortRefusesMemory: the snapshot's table and status
// buffer come from here, and the fixture's memory-fails-after counts only
// what comes after them.
APIRET PortAllocMemory(void** memory, std::uint64_t size) noexcept;

// PortFreeMemory: gives back a block PortAllocMemory gave, with the size it
// was asked for; a null block is nothing.
void PortFreeMemory(void* memory, std::uint64_t size) noexcept;

// PortQueryLeadByteLow: in *low, the lowest byte that can begin a character
// of more than one byte in the code page DosQueryCp and DosQueryDBCSEnv
// would report, known without asking them (the host reads the code page
// from the locale, which costs a run more than reading a thousand
// processes): text whose bytes all lie below it reads alike under the lead
// bytes of that code page and under none. The host answers 0x80 (no
// character set it knows has a lead byte below, UTF-8 included); the
// simulated system 0x80, or its lowest dbcs range where that begins below.
// NO_ERROR; ERROR_INVALID_PARAMETER for a null argument.
APIRET PortQueryLeadByteLow(unsigned char* low) noexcept;

// PortMakeSafeText: the length bytes of text made safe to print in place, as
// module names are: each byte that the platform's character set makes a
// control, or no character at all, becomes one '?' (the host); the simulated
// platform leaves them as they are.
void PortMakeSafeText(char* text, std::uint32_t length) noexcept;

// Waiting for the end of the processes a run signalled. A kill on OS/2 ended
// the process; SIGTERM only asks, so a run may keep what it signalled
// pinned, wait for it to end, and force it. The platform alone answers for
// each kept process: whether it runs, was forced or has ended, and when the
// next force falls due; the caller keeps no record of its own of that.

// noTimeLimit: as a deadline, none (a wait as long as it takes); as a span
// (a time limit, a time before the force), not set.
inline constexpr std::uint64_t noTimeLimit = UINT64_MAX;

// What became of a kept process (PortQueryKilled).
inline constexpr std::uint32_t KILLED_RUNNING = 0; // signalled, runs on
inline constexpr std::uint32_t KILLED_FORCED = 1;  // forced, runs on yet
inline constexpr std::uint32_t KILLED_ENDED = 2;   // has ended (a zombie has)

// What PortWaitKilled reports.
inline constexpr std::uint32_t WAIT_ENDED = 1;     // the process has ended
inline constexpr std::uint32_t WAIT_FORCE_DUE = 2; // its time to be forced has come

// PortQueryClock: the time on a clock that never goes back and is the same
// for every call of this process, in nanoseconds from a start of its own.
// NO_ERROR; ERROR_INVALID_PARAMETER for a null argument.
APIRET PortQueryClock(std::uint64_t* nanoseconds) noexcept;

// PortKeepKilled: with keep nonzero, every process a later DosKillProcess
// signals stays pinned as the hold pinned it (never a later process given
// its id), kept with the clock's time right after its signal, and falls due
// to be forced forceAfter nanoseconds after it (noTimeLimit: never); the
// caller's own process, which is not signalled, is not kept. DosKillProcess
// then signals no process it cannot keep: where there is no room to keep
// one more it refuses before the signal, with ERROR_TOO_MANY_OPEN_FILES
// when descriptors ran short (one kept process ending frees one) and
// ERROR_NOT_ENOUGH_MEMORY when memory did. The host raises its soft
// open-file limit to the hard one. With keep 0 nothing more is kept and
// every kept process is forgotten. NO_ERROR.
APIRET PortKeepKilled(std::uint32_t keep, std::uint64_t forceAfter) noexcept;

// PortQueryKilled: what became of the kept process of that id, looked at
// now: KILLED_RUNNING, KILLED_FORCED or KILLED_ENDED in state, NO_ERROR;
// ERROR_INVALID_PROCID when no process of that id is kept (never
// signalled, the caller's own); ERROR_INVALID_PARAMETER for a null argument.
APIRET PortQueryKilled(std::uint32_t pid, std::uint32_t* state) noexcept;

// PortWaitKilled: waits until a kept process has ended (one that has ended
// but is not yet reaped by its parent has), or falls due to be forced, or
// the clock reaches deadline. The ends that have come are taken first:
// a process that has ended is never reported due, and no deadline, even
// one passed before the call, is reported while an end is untaken.
// - NO_ERROR with WAIT_ENDED in event: the process of the id in pid has
//   ended. Each end is reported once.
// - NO_ERROR with WAIT_FORCE_DUE: the process of the id in pid runs, and
//   its time to be forced has come (each is reported due once, in the
//   order of their signals).
// - ERROR_TIMEOUT: the clock has reached the deadline (never for
//   noTimeLimit on the host; the simulated system, where nothing would ever
//   end, answers so at once).
// - ERROR_WAIT_NO_CHILDREN: no kept process is left to end.
// - ERROR_INVALID_PARAMETER for a null argument; another code when the
//   system could not be asked.
APIRET PortWaitKilled(std::uint64_t deadline, std::uint32_t* pid, std::uint32_t* event) noexcept;

// PortForceProcess: SIGKILL for the kept process of that id, through its
// pinned reference, so never for a later process given the id; it is then
// KILLED_FORCED until it has ended. NO_ERROR when it was sent (a process
// that has ended but is not yet reaped may still take it);
// ERROR_INVALID_PROCID when no process of that id is kept, or it is known
// to have ended (nothing is sent); ERROR_ACCESS_DENIED when it may not be
// signalled.
APIRET PortForceProcess(std::uint32_t pid) noexcept;

// Choosing the signal, and the arguments a process line shows. On OS/2 a
// kill was a kill; on Linux a user also sends HUP to reload, STOP and CONT
// to pause and resume, and tells processes of one program apart by their
// command lines.

// PORT_SIGNAL_NAME_SIZE: the room of a signal's name, its terminator included.
inline constexpr std::uint32_t PORT_SIGNAL_NAME_SIZE = 16;

// PortQuerySignal: the signal that text names: a name with or without SIG in
// any letter case, a number 1 to 31, or a real-time signal (RTMIN, RTMIN+n,
// RTMAX, RTMAX-n, or its number) as the platform numbers them while it runs.
// NO_ERROR with its number and its upper-case name without SIG ("HUP",
// "RTMIN+2"), NUL-terminated, in name (PORT_SIGNAL_NAME_SIZE bytes);
// ERROR_INVALID_PARAMETER for any other text or a null argument.
APIRET PortQuerySignal(const char* text, std::uint32_t* number, char* name) noexcept;

// PortSetSignal: the signal every later DosKillProcess sends in place of the
// termination signal, a number PortQuerySignal gives. NO_ERROR;
// ERROR_INVALID_PARAMETER for another number (the choice stays as it was).
APIRET PortSetSignal(std::uint32_t number) noexcept;

// PortQueryHandler: whether the process held with that id catches the signal
// PortSetSignal chose, read through the hold now, right before its kill.
// NO_ERROR with handles 1 or 0; ERROR_INVALID_PROCID when it is not held or
// has ended; ERROR_INVALID_PARAMETER for a null argument; another code when
// the system could not be asked. The hold stays.
APIRET PortQueryHandler(std::uint32_t pid, std::uint32_t* handles) noexcept;

// PortQueryArguments: the arguments of the latest snapshot's process of that
// id after the first, each preceded by one blank, NUL-terminated in at most
// size bytes (cut there when longer), made safe to print as PortMakeSafeText
// makes a text. The held process is read through its hold; another only
// while its id still names the process the snapshot read. NO_ERROR, and an
// empty text where the command line cannot be read (a kernel thread, a
// zombie, another user's under hidepid, a process gone);
// ERROR_INVALID_PARAMETER for a null buffer or size 0.
APIRET PortQueryArguments(std::uint32_t pid, char* buffer, std::uint32_t size) noexcept;
