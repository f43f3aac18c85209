// DosKillProcess: SIGTERM to the process of the latest snapshot, through a
// pidfd, and only while the id still names that process.
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "os/host/fd_handle.h"
#include "os/host/host_errors.h"
#include "os/host/proc_stat.h"
#include "os/host/snapshot_state.h"
#include "os/os2.h"

namespace {

// The start time of the process that has the id now, or none when no process has it.
std::optional<std::uint64_t> currentStartTime(std::uint32_t pid) {
  const FdHandle proc{::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (!proc.valid())
    return std::nullopt;
  StatText text;
  const std::optional<ProcStat> stat = readProcStat(proc.get(), pid, text);
  if (!stat)
    return std::nullopt;
  return stat->startTime;
}

} // namespace

APIRET DosKillProcess(std::uint32_t action, std::uint32_t pid) {
  if (action != DKP_PROCESS)
    return ERROR_INVALID_PARAMETER;
  // 0 and ids that read as negative would signal groups or everything.
  if (pid == 0 || pid > INT_MAX)
    return ERROR_INVALID_PROCID;
  const std::optional<std::uint64_t> startTime = snapshotStartTime(latestSnapshot(), pid);
  if (!startTime)
    return ERROR_INVALID_PROCID;

  const FdHandle pidfd{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
  if (!pidfd.valid() && errno != ENOSYS)
    return errno == EINVAL ? ERROR_INVALID_PROCID : apiretFromErrno(errno);
  // Read after the pidfd is open: the same start time then proves that the
  // pidfd holds the snapshot's process, not a newer one with its id.
  if (currentStartTime(pid) != startTime)
    return ERROR_INVALID_PROCID;

  if (pidfd.valid()) {
    if (::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGTERM, nullptr, 0) == 0)
      return NO_ERROR;
    if (errno != ENOSYS)
      return apiretFromErrno(errno);
  }
  // Without pidfds a process replaced between the check and here could be
  // hit; the kernel gives no way to close that gap.
  if (::kill(static_cast<pid_t>(pid), SIGTERM) == 0)
    return NO_ERROR;
  return apiretFromErrno(errno);
}
