// The OS/2 calls of the simulated system, answered from the loaded fixture.
#include "os/sim/sim_system.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "base/failure.h"
#include "os/full_path.h"
#include "os/os2.h"
#include "os/signal_names.h"
#include "os/status_buffer.h"
#include "os/status_fields.h"

namespace {

constexpr std::size_t noProcess = static_cast<std::size_t>(-1);
// killLineSize: room for the longest log line, three 32-bit numbers and all.
constexpr std::size_t killLineSize = 64;

SimSystem running;
// The records DosQProcStatus lays out: every line's, and the latest pass's
// (room for every line had at the load, so that the call takes no memory).
std::vector<StatusRecord> statusRecords;
std::vector<StatusRecord> passRecords;
bool passTaken = false;
std::uint32_t overflowedSize = 0; // of the call that just overflowed, else 0
std::vector<char> killLog;
// The signal PortSetSignal chose, and its name; TERM's by default.
constexpr std::uint32_t simTerminationSignal = 15;
std::uint32_t chosenSignal = simTerminationSignal;
char chosenName[PORT_SIGNAL_NAME_SIZE] = "TERM";
constexpr RealTimeRange simRealTime{simFirstRealTime, simLastRealTime};

// roomForKillLine: room in the in-memory log for one more line, had before
// a kill so that the kill is never made unlogged.
Result roomForKillLine() {
  if (killLog.capacity() - killLog.size() >= killLineSize)
    return Result::Ok;
  return reserveOrNoMemory(killLog, 2 * killLog.capacity() + killLineSize);
}
// What the calls changed since the load: the line of the held process, the
// lines of processes that have ended, and of those whose id a new process
// has since (a later pass lists that one).
std::size_t held = noProcess;
// memory-fails-after, once a snapshot is taken: allocations still granted.
bool refusingMemory = false;
std::uint32_t allocationsLeft = 0;
std::vector<bool> ended;
std::vector<bool> reused;

// The ids PortSetStatusFields asked a pass for, as the host reads them
// alone; every process when not scoped.
bool passScoped = false;
std::vector<std::uint32_t> passScope;

// inScope: the line's process is one the pass reads.
bool inScope(std::size_t line) {
  return !passScoped || std::find(passScope.begin(), passScope.end(),
                                  running.processes[line].pid) != passScope.end();
}

// beginPass: the records of a new pass over the system.
void beginPass() {
  const bool first = !passTaken;
  passTaken = true;
  passRecords.clear();
  for (std::size_t line = 0; line < statusRecords.size(); ++line) {
    if (!first && reused[line]) {
      reused[line] = false;
      ended[line] = false;
    }
    if ((first || !ended[line]) && inScope(line))
      passRecords.push_back(statusRecords[line]);
  }
}

// SimKept: a process signalled while keeping was asked for.
struct SimKept {
  std::size_t line;
  std::uint64_t signalledAt;
  std::uint64_t endsAt; // noTimeLimit: never
  bool reported;        // PortWaitKilled has reported its end
  bool forced;          // PortForceProcess sent it its force
  bool dueReported;     // PortWaitKilled has reported it due to be forced
};

std::uint64_t simClock = 0;
bool keeping = false;
std::uint64_t forceAfter = noTimeLimit;
std::vector<SimKept> kept;

// findKept: the kept process of the id, or null.
SimKept* findKept(std::uint32_t pid) {
  for (SimKept& process : kept)
    if (running.processes[process.line].pid == pid)
      return &process;
  return nullptr;
}

// watched: kept processes whose end no wait has reported, each of which
// holds a descriptor on the host.
std::size_t watched() {
  return static_cast<std::size_t>(std::count_if(
      kept.begin(), kept.end(), [](const SimKept& process) { return !process.reported; }));
}

// dueAt: when the kept process falls due to be forced; noTimeLimit for never.
std::uint64_t dueAt(const SimKept& process) {
  if (forceAfter == noTimeLimit || process.forced || process.dueReported ||
      forceAfter >= noTimeLimit - process.signalledAt)
    return noTimeLimit;
  return process.signalledAt + forceAfter;
}

// appendLog: one line to the in-memory log and to $QUELP_SIM_LOG.
void appendLog(const char* line, int length);

// findProcess: the line of a pid, or noProcess.
std::size_t findProcess(std::uint32_t pid) {
  const auto& processes = running.processes;
  const auto found = std::find_if(processes.begin(), processes.end(),
                                  [pid](const SimProcess& process) { return process.pid == pid; });
  return found == processes.end() ? noProcess : static_cast<std::size_t>(found - processes.begin());
}

// listedName: the module name the snapshot gives a process, "" when its
// query fails.
std::string_view listedName(const SimProcess& process) {
  const SimModule& module = running.modules[process.moduleHandle - 1];
  return module.queryFails ? std::string_view{} : std::string_view{module.path};
}

// hasDrive: the path begins with a drive letter and a colon.
bool hasDrive(std::string_view path) {
  if (path.size() < 2 || path[1] != ':')
    return false;
  const auto drive = static_cast<unsigned char>(path[0]);
  return (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
}

bool sameDrive(char a, char b) {
  return (a | 0x20) == (b | 0x20);
}

// fullPath: path made absolute against the current directory, in room.
// The system keeps one current directory, so X: without a backslash is
// relative to it on its own drive and to X:\ on any other.
APIRET fullPath(std::string_view path, std::span<char> room, std::string_view& full) {
  const std::string_view cwd = running.currentDirectory;
  std::uint16_t starts[CCHMAXPATH / 2 + 1];
  PathStack stack{room, starts};
  const PathSyntax syntax{running.leadByteRanges, false, true};
  char root[] = "C:\\";
  std::memcpy(root, cwd.data(), 2);
  std::string_view rest = path;
  bool fromCwd = true;
  if (hasDrive(path)) {
    rest = path.substr(2);
    // A drive and a backslash, or another drive: from that drive's root.
    if ((!rest.empty() && rest[0] == '\\') || !sameDrive(path[0], cwd[0])) {
      std::memcpy(root, path.data(), 2);
      fromCwd = false;
    }
  } else if (!path.empty() && path[0] == '\\') {
    fromCwd = false;
  }
  startPath(stack, root);
  if (fromCwd)
    addPath(stack, cwd.substr(3), syntax);
  addPath(stack, rest, syntax);
  return finishPath(stack, full);
}

// fillGarbage: deterministic noise in place of the records. The header
// points at offset 16 as a real buffer would, but the record there is noise
// whose thread offset lies beyond any buffer, so no valid chain starts.
void fillGarbage(std::span<unsigned char> buffer) {
  std::uint32_t state = 0x9E3779B9u;
  for (unsigned char& byte : buffer) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<unsigned char>(state >> 24);
  }
  using namespace statusLayout;
  if (buffer.size() < headerSize + processRecordSize)
    return;
  buffer[firstProcessOffset] = static_cast<unsigned char>(headerSize);
  buffer[firstProcessOffset + 1] = 0;
  buffer[firstProcessOffset + 2] = 0;
  buffer[firstProcessOffset + 3] = 0;
  buffer[headerSize + threadOffset + 3] |= 0x80;
}

// appendKillLog: one line to the in-memory log and to $QUELP_SIM_LOG, opened
// and closed per call so that the file is complete whenever the run ends.
// The log's room is had beforehand (roomForKillLine).
void appendKillLog(std::uint32_t action, std::uint32_t pid, APIRET rc) {
  char line[killLineSize];
  // Scripts read the line as it was for TERM; another signal is named after it.
  const int length =
      chosenSignal == simTerminationSignal
          ? std::snprintf(line, sizeof line, "DosKillProcess %u %u %u\n", action, pid, rc)
          : std::snprintf(line, sizeof line, "DosKillProcess %u %u %u SIG%s\n", action, pid, rc,
                          chosenName);
  appendLog(line, length);
}

void appendLog(const char* line, int length) {
  killLog.insert(killLog.end(), line, line + length);
  const char* path = std::getenv("QUELP_SIM_LOG");
  if (path == nullptr || *path == '\0')
    return;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "a"), std::fclose);
  if (file)
    std::fputs(line, file.get());
}

} // namespace

Result loadSimFixture(std::string_view text, std::string& error) {
  SimSystem system;
  const Result result = parseSimFixture(text, system, error);
  running = result == Result::Ok ? std::move(system) : SimSystem{};
  killLog.clear();
  statusRecords.clear();
  for (const SimProcess& process : running.processes)
    statusRecords.push_back(
        {process.pid, process.parentPid, process.moduleHandle, process.threadCount});
  passRecords.clear();
  passRecords.reserve(statusRecords.size());
  passTaken = false;
  passScoped = false;
  passScope.clear();
  overflowedSize = 0;
  held = noProcess;
  chosenSignal = simTerminationSignal;
  std::strcpy(chosenName, "TERM");
  simClock = 0;
  keeping = false;
  forceAfter = noTimeLimit;
  kept.clear();
  refusingMemory = false;
  ended.assign(running.processes.size(), false);
  reused.assign(running.processes.size(), false);
  for (std::size_t i = 0; i < running.processes.size(); ++i) {
    const SimFate fate = running.processes[i].fate;
    reused[i] = fate == SimFate::Replaced;
    ended[i] = fate == SimFate::Ended || fate == SimFate::Replaced;
  }
  return result;
}

const SimSystem& simSystem() {
  return running;
}

std::string_view simKillLog() {
  return {killLog.data(), killLog.size()};
}

APIRET DosQProcStatus(void* buffer, std::uint32_t size) noexcept {
  if (buffer == nullptr)
    return ERROR_INVALID_PARAMETER;
  const std::span<unsigned char> bytes(static_cast<unsigned char*>(buffer), size);
  if (running.statusGarbage) {
    fillGarbage(bytes);
    return running.statusRc;
  }
  if (overflowedSize == 0 || std::uint64_t{size} != 2 * std::uint64_t{overflowedSize})
    beginPass();
  // An overflow is reported first, so that the caller grows its buffer and
  // then sees the fixture's own return code with every record in place.
  const APIRET rc = writeStatusBuffer(bytes, passRecords);
  overflowedSize = rc == ERROR_BUFFER_OVERFLOW ? size : 0;
  if (rc != ERROR_BUFFER_OVERFLOW && running.memoryFails) {
    allocationsLeft = running.allocationsBeforeFailure;
    refusingMemory = true;
  }
  return rc != NO_ERROR ? rc : running.statusRc;
}

APIRET DosQueryModuleName(std::uint32_t moduleHandle, std::uint32_t size, char* buffer) noexcept {
  if (buffer == nullptr)
    return ERROR_INVALID_PARAMETER;
  if (moduleHandle == 0 || moduleHandle > running.modules.size())
    return ERROR_INVALID_HANDLE;
  const SimModule& module = running.modules[moduleHandle - 1];
  if (module.queryFails)
    return ERROR_ACCESS_DENIED;
  if (module.path.size() >= size)
    return ERROR_BUFFER_OVERFLOW;
  std::memcpy(buffer, module.path.c_str(), module.path.size() + 1);
  return NO_ERROR;
}

APIRET DosKillProcess(std::uint32_t action, std::uint32_t pid) noexcept {
  if (roomForKillLine() != Result::Ok) {
    held = noProcess;
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  APIRET rc = ERROR_INVALID_PROCID;
  if (action != DKP_PROCESS) {
    rc = ERROR_INVALID_PARAMETER;
  } else {
    const std::size_t line = std::exchange(held, noProcess);
    if (line != noProcess && running.processes[line].pid == pid) {
      const SimProcess& process = running.processes[line];
      // The caller's own process is sent nothing and runs on.
      if (!ended[line]) {
        rc = process.self ? NO_ERROR : process.killRc;
        const bool keep = rc == NO_ERROR && keeping && !process.self;
        if (keep && growOrNoMemory(kept, 1) != Result::Ok)
          rc = ERROR_NOT_ENOUGH_MEMORY;
        // A signal it catches, or one that ends no process, leaves it running.
        const bool survives =
            (process.handles >> (chosenSignal - 1) & 1) != 0 || !signalEndsByDefault(chosenName);
        ended[line] = rc == NO_ERROR && !process.self && !survives;
        if (rc == NO_ERROR && keep) {
          simClock += running.killTime;
          const std::uint64_t endsAt =
              process.ignoresTerm || survives ? noTimeLimit : simClock + process.endsAfter;
          kept.push_back({line, simClock, endsAt, false, false, false});
        }
      }
    }
  }
  appendKillLog(action, pid, rc);
  return rc;
}

bool PortRefusesMemory() noexcept {
  if (!refusingMemory)
    return false;
  if (allocationsLeft == 0)
    return true;
  --allocationsLeft;
  return false;
}

APIRET PortSetStatusFields(std::uint32_t fields, const std::uint32_t* scope,
                           std::uint32_t count) noexcept {
  std::vector<std::uint32_t> ids;
  if (const APIRET rc = copyStatusScope(fields, scope, count, ids); rc != NO_ERROR)
    return rc;
  passScope.swap(ids);
  passScoped = (fields & PSF_SCOPE) != 0;
  // Other processes are another pass: no retry returns the last one's.
  overflowedSize = 0;
  return NO_ERROR;
}

APIRET PortHoldProcess(std::uint32_t pid, const char* moduleName) noexcept {
  held = noProcess;
  // As on the host: 0 and ids that read as negative name no one process.
  if (moduleName == nullptr || pid == 0 || pid > INT32_MAX)
    return ERROR_INVALID_PROCID;
  const std::size_t line = findProcess(pid);
  if (line == noProcess)
    return ERROR_INVALID_PROCID;
  const SimProcess& process = running.processes[line];
  const std::string_view listed = listedName(process);
  // Ended, replaced by a newer process, or running another program: not
  // the process the snapshot read.
  if (std::string_view{moduleName} != listed || ended[line] ||
      (process.execed && process.execPath != listed))
    return ERROR_INVALID_PROCID;
  if (process.holdRc != NO_ERROR)
    return process.holdRc;
  if (keeping && running.openFiles != 0 && watched() >= running.openFiles)
    return ERROR_TOO_MANY_OPEN_FILES;
  held = line;
  if (process.fate == SimFate::EndsWhenHeld || process.fate == SimFate::ReplacedWhenHeld)
    ended[line] = true;
  reused[line] = process.fate == SimFate::ReplacedWhenHeld;
  return NO_ERROR;
}

void PortReleaseProcess() noexcept {
  held = noProcess;
}

void PortMakeSafeText(char*, std::uint32_t) noexcept {}

APIRET DosQueryPathInfo(const char* path, std::uint32_t infoLevel, void* buffer,
                        std::uint32_t size) noexcept {
  if (const APIRET rc = checkFullPathQuery(path, infoLevel, buffer); rc != NO_ERROR)
    return rc;
  if (running.pathInfoFails)
    return ERROR_PATH_NOT_FOUND;
  if (running.pathInfoNoMemory)
    return ERROR_NOT_ENOUGH_MEMORY;
  char room[CCHMAXPATH];
  std::string_view full;
  if (const APIRET rc = fullPath(path, room, full); rc != NO_ERROR)
    return rc;
  return copyFullPath(full, buffer, size);
}

APIRET DosQueryCp(std::uint32_t size, std::uint32_t* codePages, std::uint32_t* count) noexcept {
  if (codePages == nullptr || count == nullptr)
    return ERROR_INVALID_PARAMETER;
  *count = 0;
  if (size < sizeof *codePages)
    return ERROR_BUFFER_OVERFLOW;
  codePages[0] = running.codePage;
  // As on OS/2, the length of the list in bytes.
  *count = sizeof *codePages;
  return NO_ERROR;
}

APIRET DosQueryDBCSEnv(std::uint32_t size, const COUNTRYCODE* country, char* buffer) noexcept {
  if (country == nullptr || buffer == nullptr)
    return ERROR_INVALID_PARAMETER;
  // The system knows its one code page.
  if (country->codepage != 0 && country->codepage != running.codePage)
    return ERROR_INVALID_PARAMETER;
  if (running.dbcsFails)
    return ERROR_FILE_NOT_FOUND;
  const auto& ranges = running.leadByteRanges;
  if (size < 2 * ranges.size() + 2)
    return ERROR_BUFFER_OVERFLOW;
  std::size_t at = 0;
  for (const LeadByteRange& range : ranges) {
    buffer[at++] = static_cast<char>(range.low);
    buffer[at++] = static_cast<char>(range.high);
  }
  buffer[at++] = 0;
  buffer[at] = 0;
  return NO_ERROR;
}

APIRET PortQueryClock(std::uint64_t* nanoseconds) noexcept {
  if (nanoseconds == nullptr)
    return ERROR_INVALID_PARAMETER;
  *nanoseconds = simClock;
  return NO_ERROR;
}

APIRET PortKeepKilled(std::uint32_t keep, std::uint64_t after) noexcept {
  keeping = keep != 0;
  forceAfter = after;
  kept.clear();
  return NO_ERROR;
}

APIRET PortQueryKilled(std::uint32_t pid, std::uint32_t* state) noexcept {
  if (state == nullptr)
    return ERROR_INVALID_PARAMETER;
  const SimKept* process = findKept(pid);
  if (process == nullptr)
    return ERROR_INVALID_PROCID;
  *state = process->endsAt <= simClock ? KILLED_ENDED
           : process->forced           ? KILLED_FORCED
                                       : KILLED_RUNNING;
  return NO_ERROR;
}

APIRET PortWaitKilled(std::uint64_t deadline, std::uint32_t* pid, std::uint32_t* event) noexcept {
  if (pid == nullptr || event == nullptr)
    return ERROR_INVALID_PARAMETER;
  SimKept* first = nullptr; // the first end to come, or that has come
  SimKept* due = nullptr;   // the first to fall due, in signal order
  bool any = false;
  for (SimKept& process : kept) {
    if (process.reported)
      continue;
    any = true;
    if (process.endsAt != noTimeLimit && (first == nullptr || process.endsAt < first->endsAt))
      first = &process;
    if (process.endsAt > simClock && dueAt(process) != noTimeLimit &&
        (due == nullptr || dueAt(process) < dueAt(*due)))
      due = &process;
  }
  if (!any)
    return ERROR_WAIT_NO_CHILDREN;
  const std::uint64_t dueTime = due == nullptr ? noTimeLimit : dueAt(*due);
  // What has ended by now, or ends before a force or the deadline comes, is
  // reported first, as on the host; an end and a force at one time: the end.
  if (first != nullptr &&
      (first->endsAt <= simClock || (first->endsAt <= deadline && first->endsAt <= dueTime))) {
    simClock = std::max(simClock, first->endsAt);
    first->reported = true;
    *pid = running.processes[first->line].pid;
    *event = WAIT_ENDED;
    return NO_ERROR;
  }
  if (due != nullptr && (dueTime <= simClock || dueTime <= deadline)) {
    simClock = std::max(simClock, dueTime);
    due->dueReported = true;
    *pid = running.processes[due->line].pid;
    *event = WAIT_FORCE_DUE;
    return NO_ERROR;
  }
  if (deadline != noTimeLimit)
    simClock = std::max(simClock, deadline);
  return ERROR_TIMEOUT;
}

APIRET PortForceProcess(std::uint32_t pid) noexcept {
  if (roomForKillLine() != Result::Ok)
    return ERROR_NOT_ENOUGH_MEMORY;
  SimKept* process = findKept(pid);
  // One that has ended by now is known to have: nothing is sent.
  const APIRET rc =
      process == nullptr || process->endsAt <= simClock ? ERROR_INVALID_PROCID : NO_ERROR;
  if (rc == NO_ERROR) {
    process->forced = process->dueReported = true;
    if (!running.processes[process->line].ignoresKill)
      process->endsAt = simClock;
  }
  char line[killLineSize];
  const int length = std::snprintf(line, sizeof line, "PortForceProcess %u %u\n", pid, rc);
  appendLog(line, length);
  return rc;
}

APIRET PortQuerySignal(const char* text, std::uint32_t* number, char* name) noexcept {
  return querySignal(text, simRealTime, number, name);
}

APIRET PortSetSignal(std::uint32_t number) noexcept {
  char name[PORT_SIGNAL_NAME_SIZE];
  if (!signalName(number, simRealTime, name))
    return ERROR_INVALID_PARAMETER;
  chosenSignal = number;
  std::memcpy(chosenName, name, sizeof name);
  return NO_ERROR;
}

APIRET PortQueryHandler(std::uint32_t pid, std::uint32_t* handles) noexcept {
  if (handles == nullptr)
    return ERROR_INVALID_PARAMETER;
  if (held == noProcess || running.processes[held].pid != pid)
    return ERROR_INVALID_PROCID;
  *handles = (running.processes[held].handles >> (chosenSignal - 1) & 1) != 0 ? 1 : 0;
  return NO_ERROR;
}

APIRET PortQueryArguments(std::uint32_t pid, char* buffer, std::uint32_t size) noexcept {
  if (buffer == nullptr || size == 0)
    return ERROR_INVALID_PARAMETER;
  buffer[0] = '\0';
  const std::size_t line = findProcess(pid);
  // A process that has ended, or whose id names another since, shows none.
  if (line == noProcess || ended[line] || reused[line])
    return NO_ERROR;
  const std::string& arguments = running.processes[line].arguments;
  const std::size_t length = std::min<std::size_t>(arguments.size(), size - 1);
  std::memcpy(buffer, arguments.data(), length);
  buffer[length] = '\0';
  return NO_ERROR;
}
