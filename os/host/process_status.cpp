// DosQProcStatus and DosQueryModuleName: one pass over /proc, three system
// calls per process, the records laid out as the status buffer wants them.
// Every record has a thread count of 0: nothing reads thread records, and
// one per thread would only make a large system's buffer larger.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/resource.h>
#include <vector>

#include "os/host/host_errors.h"
#include "os/host/path_notation.h"
#include "os/host/pidfd.h"
#include "os/host/proc_stat.h"
#include "os/host/snapshot_state.h"
#include "os/os2.h"
#include "os/status_buffer.h"

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Descriptors a snapshot leaves free for whatever else the run opens.
constexpr rlim_t spareDescriptors = 64;

// The kernel cannot give pidfds, or cannot tell a pidfd's parent id: every
// later pass reads stat lines alone.
bool pidfdsUnusable = false;

// heldPidfdLimit: the lowest descriptor number a held pidfd may not have.
// Every process of a large system is held, so the soft limit is raised to
// the hard one, once (nothing here uses select()).
int heldPidfdLimit() {
  static bool raised = false;
  rlimit limits{};
  if (::getrlimit(RLIMIT_NOFILE, &limits) != 0)
    return 0;
  if (!raised) {
    raised = true;
    const rlimit higher{limits.rlim_max, limits.rlim_max};
    if (limits.rlim_cur < limits.rlim_max && ::setrlimit(RLIMIT_NOFILE, &higher) == 0)
      limits = higher;
  }
  const rlim_t usable = std::min<rlim_t>(limits.rlim_cur, INT_MAX);
  return usable > spareDescriptors ? static_cast<int>(usable - spareDescriptors) : 0;
}

// PassBuffers: the room one pass reads each process's files into.
struct PassBuffers {
  StatText statText;
  char exePath[CCHMAXPATH];
};

// addRecord: the process's record, its module name interned.
void addRecord(SnapshotState& state, std::uint32_t pid, std::uint32_t parentPid,
               std::string_view moduleName) {
  state.records.push_back({pid, parentPid, internModuleName(state.modules, moduleName), 0});
}

// exeModuleName: the exe link in program notation, or none. A kernel thread,
// a zombie or another user's process has no readable link, and a path of 260
// bytes or more does not fit.
std::optional<std::string_view> exeModuleName(int procDir, std::uint32_t pid, PassBuffers& room) {
  const std::optional<std::size_t> length = readExeLink(procDir, pid, room.exePath);
  if (!length)
    return std::nullopt;
  toProgramNotation({room.exePath, *length});
  return std::string_view{room.exePath, *length};
}

// outOfResources: the failed read says nothing of the process, only that
// this run ran out of descriptors or memory.
bool outOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM;
}

// readByStartTime: the process from its stat line, then its exe link; the
// start time is kept for the kill to compare. NO_ERROR also for a process
// that is gone; an error when the process could not be read at all.
APIRET readByStartTime(SnapshotState& state, int procDir, std::uint32_t pid, PassBuffers& room) {
  // The stat line first: if the id is taken by a new process before the
  // link is read, the start time is the old one's and a kill is refused.
  errno = 0;
  const std::optional<ProcStat> stat = readProcStat(procDir, pid, room.statText);
  if (!stat) // gone since the directory was read, or not readable by this run
    return outOfResources(errno) ? apiretFromErrno(errno) : NO_ERROR;
  const std::optional<std::string_view> exeName = exeModuleName(procDir, pid, room);
  addRecord(state, pid, stat->parentPid, exeName.value_or(stat->shortName));
  state.startTimes.emplace_back(pid, stat->startTime);
  return NO_ERROR;
}

enum class HeldRead { Recorded, Gone, ByStartTime, ByStartTimeFromNowOn };

// readHeld: the process through a pidfd opened before its exe link is read
// and kept for the kill. The parent query after the link succeeds only while
// the pidfd's process still has the id, so the link was that process's; a
// kill through the pidfd can never reach a later process given the id.
HeldRead readHeld(SnapshotState& state, int procDir, std::uint32_t pid, PassBuffers& room,
                  int pidfdLimit) {
  FdHandle pidfd = openPidfd(pid);
  if (!pidfd.valid()) {
    if (errno == ESRCH)
      return HeldRead::Gone;
    if (errno == ENOSYS)
      pidfdsUnusable = true;
    // Out of descriptors or memory, the rest of the pass goes without.
    return errno == EINVAL ? HeldRead::ByStartTime : HeldRead::ByStartTimeFromNowOn;
  }
  if (pidfd.get() >= pidfdLimit)
    return HeldRead::ByStartTimeFromNowOn;
  const std::optional<std::string_view> exeName = exeModuleName(procDir, pid, room);
  if (!exeName) {
    // The short name and the parent both come from the stat line, read with
    // the pidfd already held: a later process with the id could only lend
    // its name to a record whose kill then finds the pidfd's process gone.
    const std::optional<ProcStat> stat = readProcStat(procDir, pid, room.statText);
    if (!stat)
      return HeldRead::Gone;
    addRecord(state, pid, stat->parentPid, stat->shortName);
    state.pidfds.add(pid, std::move(pidfd));
    return HeldRead::Recorded;
  }
  const std::optional<std::uint32_t> parentPid = queryParentPid(pidfd.get());
  if (!parentPid) {
    if (errno == ENOTTY || errno == EINVAL) {
      pidfdsUnusable = true;
      return HeldRead::ByStartTimeFromNowOn;
    }
    // Reaped meanwhile, or a parent id of 0 that some kernels refuse to
    // report: the stat line decides.
    return HeldRead::ByStartTime;
  }
  addRecord(state, pid, *parentPid, *exeName);
  state.pidfds.add(pid, std::move(pidfd));
  return HeldRead::Recorded;
}

} // namespace

APIRET DosQProcStatus(void* buffer, std::uint32_t size) {
  if (buffer == nullptr)
    return ERROR_INVALID_PARAMETER;
  SnapshotState& state = latestSnapshot();
  const std::span<unsigned char> out{static_cast<unsigned char*>(buffer), size};
  // The caller that was told its buffer overflowed asks again with twice the
  // room: it gets the records of the same pass, so that the snapshot stays
  // one consistent pass and a large system is not read over and over.
  if (state.overflowedSize != 0 && size / 2 == state.overflowedSize && size % 2 == 0) {
    const APIRET rc = writeStatusBuffer(out, state.records);
    state.overflowedSize = rc == ERROR_BUFFER_OVERFLOW ? size : 0;
    return rc;
  }
  clearSnapshot(state);
  const DirHandle proc{::opendir("/proc")};
  if (!proc)
    return apiretFromErrno(errno);
  const int procDir = ::dirfd(proc.get());

  PassBuffers room;
  // An id from a /proc of another pid namespace names a different process
  // to pidfd_open: then only the start times, read through /proc itself.
  state.procIsOwnNamespace = procIsOwnNamespace(procDir);
  const int pidfdLimit = pidfdsUnusable ? 0 : heldPidfdLimit();
  bool holding = pidfdLimit > 0 && state.procIsOwnNamespace;
  APIRET readError = NO_ERROR;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(proc.get());
    if (entry == nullptr) {
      if (errno != 0)
        readError = apiretFromErrno(errno);
      break;
    }
    const std::optional<std::uint32_t> pid = parseProcessId(entry->d_name);
    if (!pid)
      continue;
    if (holding) {
      const HeldRead read = readHeld(state, procDir, *pid, room, pidfdLimit);
      if (read == HeldRead::Recorded || read == HeldRead::Gone)
        continue;
      if (read == HeldRead::ByStartTimeFromNowOn)
        holding = false;
    }
    // A process left out for want of descriptors makes the pass a failed
    // one, so that /-F reports it instead of an incomplete table.
    if (const APIRET rc = readByStartTime(state, procDir, *pid, room);
        rc != NO_ERROR && readError == NO_ERROR)
      readError = rc;
  }
  std::sort(state.startTimes.begin(), state.startTimes.end());

  const APIRET rc = writeStatusBuffer(out, state.records);
  state.overflowedSize = rc == ERROR_BUFFER_OVERFLOW ? size : 0;
  return rc != NO_ERROR ? rc : readError;
}

APIRET DosQueryModuleName(std::uint32_t moduleHandle, std::uint32_t size, char* buffer) {
  if (buffer == nullptr)
    return ERROR_INVALID_PARAMETER;
  const std::string* name = findModuleName(latestSnapshot().modules, moduleHandle);
  if (name == nullptr)
    return ERROR_INVALID_HANDLE;
  if (name->size() >= size)
    return ERROR_BUFFER_OVERFLOW;
  std::memcpy(buffer, name->c_str(), name->size() + 1);
  return NO_ERROR;
}
