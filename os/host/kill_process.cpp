// DosKillProcess: SIGTERM to the process of the latest snapshot, and only to
// it: through the pidfd the snapshot holds, or else through its /proc
// directory while that still shows the start time the snapshot recorded.
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "os/host/fd_handle.h"
#include "os/host/host_errors.h"
#include "os/host/pidfd.h"
#include "os/host/proc_stat.h"
#include "os/host/snapshot_state.h"
#include "os/os2.h"

namespace {

// procDirectory: /proc, opened on the first kill that reads it and kept open.
int procDirectory() {
  static FdHandle proc;
  if (!proc.valid())
    proc = FdHandle{::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  return proc.get();
}

APIRET signalResult(int result) {
  return result == 0 ? NO_ERROR : apiretFromErrno(errno);
}

// killByStartTime: an open /proc/PID stays with the process it was opened
// for, so the start time read through it and the signal sent through it
// concern one process, which the start time shows to be the snapshot's.
APIRET killByStartTime(const SnapshotState& state, std::uint32_t pid, std::uint64_t startTime) {
  const int proc = procDirectory();
  if (proc < 0)
    return apiretFromErrno(errno);
  const FdHandle process = openProcessDirectory(proc, pid);
  if (!process.valid())
    return errno == ENOENT ? ERROR_INVALID_PROCID : apiretFromErrno(errno);
  StatText text;
  const std::optional<ProcStat> stat = readOwnProcStat(process.get(), text);
  if (!stat || stat->startTime != startTime)
    return ERROR_INVALID_PROCID;
  if (signalPidfd(process.get(), SIGTERM) == 0)
    return NO_ERROR;
  // EINVAL: the process lives outside this process's pid namespace, where
  // the kernel lets no signal reach it.
  if (errno == EINVAL)
    return ERROR_ACCESS_DENIED;
  if (errno != ENOSYS)
    return apiretFromErrno(errno);
  // A kernel too old to signal through the directory: kill(2), whose id is
  // this process's own namespace's, and where a process replaced between
  // the check and here could be hit; the kernel gives no way to close that gap.
  if (!state.procIsOwnNamespace)
    return ERROR_ACCESS_DENIED;
  return signalResult(::kill(static_cast<pid_t>(pid), SIGTERM));
}

} // namespace

APIRET DosKillProcess(std::uint32_t action, std::uint32_t pid) {
  if (action != DKP_PROCESS)
    return ERROR_INVALID_PARAMETER;
  // 0 and ids that read as negative would signal groups or everything.
  if (pid == 0 || pid > INT_MAX)
    return ERROR_INVALID_PROCID;
  const SnapshotState& state = latestSnapshot();
  // A pidfd the snapshot holds is the snapshot's process for good: once that
  // process is reaped the signal fails (ESRCH), whoever has the id by then.
  if (const int held = state.pidfds.find(pid); held >= 0)
    return signalResult(signalPidfd(held, SIGTERM));
  const std::optional<std::uint64_t> startTime = snapshotStartTime(state, pid);
  if (!startTime)
    return ERROR_INVALID_PROCID;
  return killByStartTime(state, pid, *startTime);
}
