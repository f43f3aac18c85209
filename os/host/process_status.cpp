// DosQProcStatus and DosQueryModuleName: one pass over /proc, or over the
// ids of a scope alone, that reads of each process only what the run uses
// (its exe link; its stat line only for a short name or when parent ids were
// asked for), the records laid out as the status buffer wants them, and what
// a hold needs to know the process again (its entry's inode number, its
// executable as the kernel named it). Every record has a thread count of 0:
// nothing reads thread records, and one per thread would only make a large
// system's buffer larger. No descriptor is kept for a process read; /proc
// itself stays open for the holds.
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <linux/magic.h>
#include <memory>
#include <sys/vfs.h>

#include "base/failure.h"
#include "os/host/code_page.h"
#include "os/host/host_errors.h"
#include "os/host/lost_parents.h"
#include "os/host/port_state.h"
#include "os/host/proc_stat.h"
#include "os/host/process_read.h"
#include "os/host/snapshot_state.h"
#include "os/os2.h"
#include "os/status_buffer.h"
#include "os/status_fields.h"

namespace {

// addRecord: the record of a process read, with what a hold will prove it
// by. Room that cannot be had fails the whole pass, so the arrays never part.
APIRET addRecord(SnapshotState& state, std::uint32_t pid, const ProcessInfo& info,
                 std::uint64_t inode) {
  std::uint16_t handle = noModuleHandle;
  std::uint16_t executable = noModuleHandle;
  if (internModuleName(state.modules, info.moduleName, handle) != NO_ERROR ||
      internModuleName(state.executables, info.executable, executable) != NO_ERROR ||
      growOrNoMemory(state.records, 1) != Result::Ok ||
      growOrNoMemory(state.identities, 1) != Result::Ok ||
      growOrNoMemory(state.startTimes, 1) != Result::Ok)
    return ERROR_NOT_ENOUGH_MEMORY;
  state.records.push_back({pid, info.parentPid, handle, 0});
  state.identities.push_back({inode, executable});
  state.startTimes.push_back(info.startTime);
  const std::size_t count = state.records.size();
  if (count > 1 && state.records[count - 2].pid >= pid)
    state.recordsByPid = false;
  return NO_ERROR;
}

// noteFailure: keeps the first failure that left a process out; a process
// that is gone (ERROR_INVALID_PROCID) is no failure. A process left out for
// want of descriptors or memory makes the pass a failed one, so that /-F
// reports it instead of an incomplete table.
void noteFailure(APIRET read, APIRET& readError) {
  if (read != NO_ERROR && read != ERROR_INVALID_PROCID && readError == NO_ERROR)
    readError = read;
}

// readListing: reads every process the listing of /proc names.
APIRET readListing(SnapshotState& state, const StatusFields& fields, DIR* proc) {
  const int procDir = ::dirfd(proc);
  ProcessRoom room;
  APIRET readError = NO_ERROR;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(proc);
    if (entry == nullptr)
      return errno != 0 ? apiretFromErrno(errno) : readError;
    const std::optional<std::uint32_t> pid = parseProcessId(entry->d_name);
    if (!pid)
      continue;
    ProcessInfo info;
    const APIRET read = readProcessInfo(procDir, *pid, fields.parents, state.charset, room, info);
    noteFailure(read, readError);
    // The entry's inode number tells this process from a later one under
    // the same id, or from a thread whose id it is, when it is held.
    if (read == NO_ERROR && addRecord(state, *pid, info, entry->d_ino) != NO_ERROR)
      return ERROR_NOT_ENOUGH_MEMORY;
  }
}

// readScope: reads the processes of the scope alone, each by its id, so
// that a run that names its targets by id costs the same on any system.
APIRET readScope(SnapshotState& state, const StatusFields& fields, int procDir) {
  ProcessRoom room;
  APIRET readError = NO_ERROR;
  for (const std::uint32_t pid : fields.scope) {
    // 0 and ids that read as negative name no one process; no listing holds them.
    if (pid == 0 || pid > INT_MAX)
      continue;
    ProcessInfo info;
    std::uint64_t inode = 0;
    const APIRET read =
        readNamedProcess(procDir, pid, fields.parents, state.charset, room, info, inode);
    noteFailure(read, readError);
    if (read == NO_ERROR && addRecord(state, pid, info, inode) != NO_ERROR)
      return ERROR_NOT_ENOUGH_MEMORY;
  }
  return readError;
}

// readPass: reads every process below /proc, or those of the scope, into
// the state's records; NO_ERROR, or the first failure that left a process out.
// The code page is looked up only for a name that needs it.
APIRET readPass(SnapshotState& state, const StatusFields& fields, LocaleState& locale) {
  state.beginTick = currentBootTick();
  // Kept open for the holds: the processes read are the ones they reach.
  state.proc = ProcRoot{};
  state.proc.listing = DirHandle{::opendir("/proc")};
  DIR* const proc = state.proc.listing.get();
  if (proc == nullptr)
    return apiretFromErrno(errno);
  // An empty directory or another file system over /proc (a container
  // without one, a tmpfs) holds no processes to read: no empty table.
  struct statfs kind {};
  if (::fstatfs(::dirfd(proc), &kind) != 0)
    return apiretFromErrno(errno);
  if (kind.f_type != PROC_SUPER_MAGIC) {
    state.proc.listing = DirHandle{};
    return ERROR_FILE_NOT_FOUND;
  }
  state.charset = CodePageOnDemand{&locale};
  return fields.scoped ? readScope(state, fields, ::dirfd(proc)) : readListing(state, fields, proc);
}

} // namespace

bool PortRefusesMemory() noexcept {
  return false;
}

APIRET PortSetStatusFields(std::uint32_t fields, const std::uint32_t* scope,
                           std::uint32_t count) noexcept {
  PortState& port = portState();
  if (const APIRET rc = setStatusFields(port.fields, fields, scope, count); rc != NO_ERROR)
    return rc;
  // Other fields or processes are another pass: no retry returns the last one's.
  port.snapshot.overflowedSize = 0;
  return NO_ERROR;
}

APIRET DosQProcStatus(void* buffer, std::uint32_t size) noexcept {
  if (buffer == nullptr)
    return ERROR_INVALID_PARAMETER;
  PortState& port = portState();
  SnapshotState& state = port.snapshot;
  const std::span<unsigned char> out{static_cast<unsigned char*>(buffer), size};
  // The caller that was told its buffer overflowed asks again with twice the
  // room: it gets the records of the same pass, so that the snapshot stays
  // one consistent pass and a large system is not read over and over.
  if (state.overflowedSize != 0 && size / 2 == state.overflowedSize && size % 2 == 0) {
    const APIRET rc = writeStatusBuffer(out, state.records);
    state.overflowedSize = rc == ERROR_BUFFER_OVERFLOW ? size : 0;
    return rc != NO_ERROR ? rc : state.passError;
  }
  clearSnapshot(state);
  port.held = HeldProcess{};
  APIRET readError = readPass(state, port.fields, port.locale);
  if (readError != ERROR_NOT_ENOUGH_MEMORY && port.fields.parents &&
      detachLostParents(state.records, state.startTimes) != NO_ERROR)
    readError = ERROR_NOT_ENOUGH_MEMORY;
  state.passError = readError;
  if (readError == ERROR_NOT_ENOUGH_MEMORY) {
    // Nothing the caller could walk: an empty list, and the failure.
    writeStatusBuffer(out, {});
    clearSnapshot(state);
    return readError;
  }
  const APIRET rc = writeStatusBuffer(out, state.records);
  state.overflowedSize = rc == ERROR_BUFFER_OVERFLOW ? size : 0;
  return rc != NO_ERROR ? rc : readError;
}

APIRET DosQueryModuleName(std::uint32_t moduleHandle, std::uint32_t size, char* buffer) noexcept {
  if (buffer == nullptr)
    return ERROR_INVALID_PARAMETER;
  const std::optional<std::string_view> name =
      findModuleName(portState().snapshot.modules, moduleHandle);
  if (!name)
    return ERROR_INVALID_HANDLE;
  if (name->size() >= size)
    return ERROR_BUFFER_OVERFLOW;
  std::memcpy(buffer, name->data(), name->size());
  buffer[name->size()] = '\0';
  return NO_ERROR;
}
