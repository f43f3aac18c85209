// The OS/2 calls of the simulated system, answered from the loaded fixture.
#include "os/sim/sim_system.h"
#include "os/lead_bytes.h"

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
#include "os/lead_bytes.h"
#include "os/os2.h"
#include "os/signal_names.h"
#include "os/status_buffer.h"
#include "os/status_fields.h"

namespace {

// port: the one record of the simulated system's state.
PortState port;

// killLineSize: room for the longest log line, three 32-bit numbers and all.
constexpr std::size_t killLineSize = 64;

constexpr RealTimeRange simRealTime{simFirstRealTime, simLastRealTime};

// roomForKillLine: room in the in-memory log for one more line, had before
// a kill so that the kill is never made unlogged.
Result roomForKillLine() {
  if (port.killLog.capacity() - port.killLog.size() >= killLineSize)
    return Result::Ok;
  return reserveOrNoMemory(port.killLog, 2 * port.killLog.capacity() + killLineSize);
}

// inScope: the line's process is one the pass reads.
bool inScope(std::size_t line) {
  return !port.fields.scoped ||
         std::find(port.fields.scope.begin(), port.fields.scope.end(),
                   port.system.processes[line].pid) != port.fields.scope.end();
}

// beginPass: the records of a new pass over the system.
void beginPass() {
  const bool first = !port.passTaken;
  port.passTaken = true;
  port.passRecords.clear();
  for (std::size_t line = 0; line < port.statusRecords.size(); ++line) {
    if (!first && port.reused[line]) {
      port.reused[line] = false;
      port.ended[line] = false;
    }
    if ((first || !port.ended[line]) && inScope(line))
      port.passRecords.push_back(port.statusRecords[line]);
  }
}

// findKept: the kept process of the id, or null.
SimKept* findKept(std::uint32_t pid) {
  for (SimKept& process : port.kept)
    if (port.system.processes[process.line].pid == pid)
      return &process;
  return nullptr;
}

// watched: kept processes whose end no wait has reported, each of which
// holds a descriptor on the host.
std::size_t watched() {
  return static_cast<std::size_t>(
      std::count_if(port.kept.begin(), port.kept.end(),
                    [](const SimKept& process) { return !process.reported; }));
}

// dueAt: when the kept process falls due to be forced; noTimeLimit for never.
std::uint64_t dueAt(const SimKept& process) {
  if (port.forceAfter == noTimeLimit || process.forced || process.dueReported ||
      port.forceAfter >= noTimeLimit - process.signalledAt)
    return noTimeLimit;
  return process.signalledAt + port.forceAfter;
}

// appendLog: one line to the in-memory log and to $QUELP_SIM_LOG.
void appendLog(const char* line, int length);

// findProcess: the line of a pid, or noProcess.
std::size_t findProcess(std::uint32_t pid) {
  const auto& processes = port.system.processes;
  const auto found = std::find_if(processes.begin(), processes.end(),
                                  [pid](const SimProcess& process) { return process.pid == pid; });
  return found == processes.end() ? simNoProcess
                                  : static_cast<std::size_t>(found - processes.begin());
}

// listedName: the module name the snapshot gives a process, "" when its
// query fails.
std::string_view listedName(const SimProcess& process) {
  const SimModule& module = port.system.modules[process.moduleHandle - 1];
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
  const std::string_view cwd = port.system.currentDirectory;
  std::uint16_t starts[CCHMAXPATH / 2 + 1];
  PathStack stack{room, starts};
  const PathSyntax syntax{port.system.leadByteRanges, false, true};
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
      port.signal == simTerminationSignal
          ? std::snprintf(line, sizeof line, "DosKillProcess %u %u %u\n", action, pid, rc)
          : std::snprintf(line, sizeof line, "DosKillProcess %u %u %u SIG%s\n", action, pid, rc,
                          port.signalName);
  appendLog(line, length);
}

void appendLog(const char* line, int length) {
  port.killLog.insert(port.killLog.end(), line, line + length);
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
  port.system = result == Result::Ok ? std::move(system) : SimSystem{};
  port.killLog.clear();
  port.statusRecords.clear();
  for (const SimProcess& process : port.system.processes)
    port.statusRecords.push_back(
        {process.pid, process.parentPid, process.moduleHandle, process.threadCount});
  port.passRecords.clear();
  port.passRecords.reserve(port.statusRecords.size());
  port.passTaken = false;
  port.fields = StatusFields{};
  port.overflowedSize = 0;
  port.held = simNoProcess;
  port.signal = simTerminationSignal;
  std::strcpy(port.signalName, "TERM");
  port.clock = 0;
  port.keeping = false;
  port.forceAfter = noTimeLimit;
  port.kept.clear();
  port.refusingMemory = false;
  port.ended.assign(port.system.processes.size(), false);
  port.reused.assign(port.system.processes.size(), false);
  for (std::size_t i = 0; i < port.system.processes.size(); ++i) {
    const SimFate fate = port.system.processes[i].fate;
    port.reused[i] = fate == SimFate::Replaced;
    port.ended[i] = fate == SimFate::Ended || fate == SimFate::Replaced;
  }
  return result;
}

PortState& portState() noexcept {
  return port;
}

const SimSystem& simSystem() {
  return port.system;
}

std::string_view simKillLog() {
  return {port.killLog.data(), port.killLog.size()};
}

APIRET DosQProcStatus(void* buffer, std::uint32_t size) noexcept {
  if (buffer == nullptr)
    return ERROR_INVALID_PARAMETER;
  const std::span<unsigned char> bytes(static_cast<unsigned char*>(buffer), size);
  if (port.system.statusGarbage) {
    fillGarbage(bytes);
    return port.system.statusRc;
  }
  if (port.overflowedSize == 0 || std::uint64_t{size} != 2 * std::uint64_t{port.overflowedSize})
    beginPass();
  // An overflow is reported first, so that the caller grows its buffer and
  // then sees the fixture's own return code with every record in place.
  const APIRET rc = writeStatusBuffer(bytes, port.passRecords);
  port.overflowedSize = rc == ERROR_BUFFER_OVERFLOW ? size : 0;
  if (rc != ERROR_BUFFER_OVERFLOW && port.system.memoryFails) {
    port.allocationsLeft = port.system.allocationsBeforeFailure;
    port.refusingMemory = true;
  }
  return rc != NO_ERROR ? rc : port.system.statusRc;
}

APIRET DosQueryModuleName(std::uint32_t moduleHandle, std::uint32_t size, char* buffer) noexcept {
  if (buffer == nullptr)
    return ERROR_INVALID_PARAMETER;
  if (moduleHandle == 0 || moduleHandle > port.system.modules.size())
    return ERROR_INVALID_HANDLE;
  const SimModule& module = port.system.modules[moduleHandle - 1];
  if (module.queryFails)
    return ERROR_ACCESS_DENIED;
  if (module.path.size() >= size)
    return ERROR_BUFFER_OVERFLOW;
  std::memcpy(buffer, module.path.c_str(), module.path.size() + 1);
  return NO_ERROR;
}

APIRET DosKillProcess(std::uint32_t action, std::uint32_t pid) noexcept {
  if (roomForKillLine() != Result::Ok) {
    port.held = simNoProcess;
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  APIRET rc = ERROR_INVALID_PROCID;
  if (action != DKP_PROCESS) {
    rc = ERROR_INVALID_PARAMETER;
  } else {
    const std::size_t line = std::exchange(port.held, simNoProcess);
    if (line != simNoProcess && port.system.processes[line].pid == pid) {
      const SimProcess& process = port.system.processes[line];
      // The caller's own process is sent nothing and runs on.
      if (!port.ended[line]) {
        rc = process.self ? NO_ERROR : process.killRc;
        const bool keep = rc == NO_ERROR && port.keeping && !process.self;
        if (keep && growOrNoMemory(port.kept, 1) != Result::Ok)
          rc = ERROR_NOT_ENOUGH_MEMORY;
        // A signal it catches, or one that ends no process, leaves it running.
        const bool survives =
            catchesSignal(process.handles, port.signal) || !signalEndsByDefault(port.signalName);
        port.ended[line] = rc == NO_ERROR && !process.self && !survives;
        if (rc == NO_ERROR && keep) {
          port.clock += port.system.killTime;
          const std::uint64_t endsAt =
              process.ignoresTerm || survives ? noTimeLimit : port.clock + process.endsAfter;
          port.kept.push_back({line, port.clock, endsAt, false, false, false});
        }
      }
    }
  }
  appendKillLog(action, pid, rc);
  return rc;
}

bool PortRefusesMemory() noexcept {
  if (!port.refusingMemory)
    return false;
  if (port.allocationsLeft == 0)
    return true;
  --port.allocationsLeft;
  return false;
}

APIRET PortSetStatusFields(std::uint32_t fields, const std::uint32_t* scope,
                           std::uint32_t count) noexcept {
  if (const APIRET rc = setStatusFields(port.fields, fields, scope, count); rc != NO_ERROR)
    return rc;
  // Other processes are another pass: no retry returns the last one's.
  port.overflowedSize = 0;
  return NO_ERROR;
}

APIRET PortHoldProcess(std::uint32_t pid, const char* moduleName) noexcept {
  port.held = simNoProcess;
  // As on the host: 0 and ids that read as negative name no one process.
  if (moduleName == nullptr || pid == 0 || pid > INT32_MAX)
    return ERROR_INVALID_PROCID;
  const std::size_t line = findProcess(pid);
  if (line == simNoProcess)
    return ERROR_INVALID_PROCID;
  const SimProcess& process = port.system.processes[line];
  const std::string_view listed = listedName(process);
  // Ended, replaced by a newer process, or running another program: not
  // the process the snapshot read.
  if (std::string_view{moduleName} != listed || port.ended[line] ||
      (process.execed && process.execPath != listed))
    return ERROR_INVALID_PROCID;
  if (process.holdRc != NO_ERROR)
    return process.holdRc;
  if (port.keeping && port.system.openFiles != 0 && watched() >= port.system.openFiles)
    return ERROR_TOO_MANY_OPEN_FILES;
  port.held = line;
  if (process.fate == SimFate::EndsWhenHeld || process.fate == SimFate::ReplacedWhenHeld)
    port.ended[line] = true;
  port.reused[line] = process.fate == SimFate::ReplacedWhenHeld;
  return NO_ERROR;
}

void PortReleaseProcess() noexcept {
  port.held = simNoProcess;
}

void PortMakeSafeText(char*, std::uint32_t) noexcept {}

APIRET DosQueryPathInfo(const char* path, std::uint32_t infoLevel, void* buffer,
                        std::uint32_t size) noexcept {
  if (const APIRET rc = checkFullPathQuery(path, infoLevel, buffer); rc != NO_ERROR)
    return rc;
  if (port.system.pathInfoFails)
    return ERROR_PATH_NOT_FOUND;
  if (port.system.pathInfoNoMemory)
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
  codePages[0] = port.system.codePage;
  // As on OS/2, the length of the list in bytes.
  *count = sizeof *codePages;
  return NO_ERROR;
}

APIRET DosQueryDBCSEnv(std::uint32_t size, const COUNTRYCODE* country, char* buffer) noexcept {
  if (country == nullptr || buffer == nullptr)
    return ERROR_INVALID_PARAMETER;
  // The system knows its one code page.
  if (country->codepage != 0 && country->codepage != port.system.codePage)
    return ERROR_INVALID_PARAMETER;
  if (port.system.dbcsFails)
    return ERROR_FILE_NOT_FOUND;
  return writeLeadByteVector(port.system.leadByteRanges, size, buffer);
}

APIRET PortQueryLeadByteLow(unsigned char* low) noexcept {
  if (low == nullptr)
    return ERROR_INVALID_PARAMETER;
  *low = 0x80;
  for (const LeadByteRange& range : port.system.leadByteRanges)
    *low = std::min(*low, range.low);
  return NO_ERROR;
}

APIRET PortQueryClock(std::uint64_t* nanoseconds) noexcept {
  if (nanoseconds == nullptr)
    return ERROR_INVALID_PARAMETER;
  *nanoseconds = port.clock;
  return NO_ERROR;
}

APIRET PortKeepKilled(std::uint32_t keep, std::uint64_t after) noexcept {
  port.keeping = keep != 0;
  port.forceAfter = after;
  port.kept.clear();
  return NO_ERROR;
}

APIRET PortQueryKilled(std::uint32_t pid, std::uint32_t* state) noexcept {
  if (state == nullptr)
    return ERROR_INVALID_PARAMETER;
  const SimKept* process = findKept(pid);
  if (process == nullptr)
    return ERROR_INVALID_PROCID;
  *state = process->endsAt <= port.clock ? KILLED_ENDED
           : process->forced             ? KILLED_FORCED
                                         : KILLED_RUNNING;
  return NO_ERROR;
}

APIRET PortWaitKilled(std::uint64_t deadline, std::uint32_t* pid, std::uint32_t* event) noexcept {
  if (pid == nullptr || event == nullptr)
    return ERROR_INVALID_PARAMETER;
  SimKept* first = nullptr; // the first end to come, or that has come
  SimKept* due = nullptr;   // the first to fall due, in signal order
  bool any = false;
  for (SimKept& process : port.kept) {
    if (process.reported)
      continue;
    any = true;
    if (process.endsAt != noTimeLimit && (first == nullptr || process.endsAt < first->endsAt))
      first = &process;
    if (process.endsAt > port.clock && dueAt(process) != noTimeLimit &&
        (due == nullptr || dueAt(process) < dueAt(*due)))
      due = &process;
  }
  if (!any)
    return ERROR_WAIT_NO_CHILDREN;
  const std::uint64_t dueTime = due == nullptr ? noTimeLimit : dueAt(*due);
  // What has ended by now, or ends before a force or the deadline comes, is
  // reported first, as on the host; an end and a force at one time: the end.
  if (first != nullptr &&
      (first->endsAt <= port.clock || (first->endsAt <= deadline && first->endsAt <= dueTime))) {
    port.clock = std::max(port.clock, first->endsAt);
    first->reported = true;
    *pid = port.system.processes[first->line].pid;
    *event = WAIT_ENDED;
    return NO_ERROR;
  }
  if (due != nullptr && (dueTime <= port.clock || dueTime <= deadline)) {
    port.clock = std::max(port.clock, dueTime);
    due->dueReported = true;
    *pid = port.system.processes[due->line].pid;
    *event = WAIT_FORCE_DUE;
    return NO_ERROR;
  }
  if (deadline != noTimeLimit)
    port.clock = std::max(port.clock, deadline);
  return ERROR_TIMEOUT;
}

APIRET PortForceProcess(std::uint32_t pid) noexcept {
  if (roomForKillLine() != Result::Ok)
    return ERROR_NOT_ENOUGH_MEMORY;
  SimKept* process = findKept(pid);
  // One that has ended by now is known to have: nothing is sent.
  const APIRET rc =
      process == nullptr || process->endsAt <= port.clock ? ERROR_INVALID_PROCID : NO_ERROR;
  if (rc == NO_ERROR) {
    process->forced = process->dueReported = true;
    if (!port.system.processes[process->line].ignoresKill)
      process->endsAt = port.clock;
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
  port.signal = number;
  std::memcpy(port.signalName, name, sizeof name);
  return NO_ERROR;
}

APIRET PortQueryArguments(std::uint32_t pid, char* buffer, std::uint32_t size) noexcept {
  if (buffer == nullptr || size == 0)
    return ERROR_INVALID_PARAMETER;
  buffer[0] = '\0';
  const std::size_t line = findProcess(pid);
  // A process that has ended, or whose id names another since, shows none.
  if (line == simNoProcess || port.ended[line] || port.reused[line])
    return NO_ERROR;
  const std::string& arguments = port.system.processes[line].arguments;
  const std::size_t length = std::min<std::size_t>(arguments.size(), size - 1);
  std::memcpy(buffer, arguments.data(), length);
  buffer[length] = '\0';
  return NO_ERROR;
}

APIRET PortQueryHandler(std::uint32_t pid, std::uint32_t* handles) noexcept {
  if (handles == nullptr)
    return ERROR_INVALID_PARAMETER;
  if (port.held == simNoProcess || port.system.processes[port.held].pid != pid)
    return ERROR_INVALID_PROCID;
  *handles = catchesSignal(port.system.processes[port.held].handles, port.signal) ? 1 : 0;
  return NO_ERROR;
}
