// DosKillProcess: SIGTERM to the process of the latest snapshot, through a
// pidfd, and only while the id still names that process.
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

// The start time of the process that has the id now, or none when no process has it.
std::optional<std::uint64_t> currentStartTime(std::uint32_t pid) {
  const int proc = procDirectory();
  if (proc < 0)
    return std::nullopt;
  StatText text;
  const std::optional<ProcStat> stat = readProcStat(proc, pid, text);
  if (!stat)
    return std::nullopt;
  return stat->startTime;
}

APIRET signalResult(int result) {
  return result == 0 ? NO_ERROR : apiretFromErrno(errno);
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
  const FdHandle pidfd = openPidfd(pid);
  if (!pidfd.valid() && errno != ENOSYS)
    return errno == EINVAL ? ERROR_INVALID_PROCID : apiretFromErrno(errno);
  // Read after the pidfd is open: the same start time then proves that the
  // pidfd holds the snapshot's process, not a newer one with its id.
  if (currentStartTime(pid) != startTime)
    return ERROR_INVALID_PROCID;

  if (pidfd.valid()) {
    if (signalPidfd(pidfd.get(), SIGTERM) == 0)
      return NO_ERROR;
    if (errno != ENOSYS)
      return apiretFromErrno(errno);
  }
  // Without pidfds a process replaced between the check and here could be
  // hit; the kernel gives no way to close that gap.
  return signalResult(::kill(static_cast<pid_t>(pid), SIGTERM));
}
