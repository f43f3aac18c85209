// PortHoldProcess, PortReleaseProcess and DosKillProcess: a kill reaches the
// process of the snapshot and no other. The hold opens the process's /proc
// directory, which stays with that process even once its id is given to a
// new one, and reads the module name through it; the kill signals through
// that same descriptor (pidfd_send_signal takes a /proc/PID directory).
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "os/host/fd_handle.h"
#include "os/host/host_errors.h"
#include "os/host/proc_signal.h"
#include "os/host/proc_stat.h"
#include "os/host/process_read.h"
#include "os/host/snapshot_state.h"
#include "os/os2.h"

namespace {

// ProcView: /proc, opened on the first hold and kept open, and this
// process's own id as that /proc numbers it (0 until known).
struct ProcView {
  FdHandle directory;
  std::uint32_t ownPid = 0;
};

ProcView& procView() {
  static ProcView view;
  if (!view.directory.valid()) {
    view.directory = FdHandle{::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!view.directory.valid())
      return view; // errno tells why
    char self[16] = {};
    const ProcPath link = procPath(0, "self");
    const ssize_t length = ::readlinkat(view.directory.get(), link.c_str(), self, sizeof self - 1);
    std::uint32_t pid = 0;
    if (length > 0 && std::from_chars(self, self + length, pid).ec == std::errc{})
      view.ownPid = pid;
  }
  return view;
}

} // namespace

APIRET PortHoldProcess(std::uint32_t pid, const char* moduleName) {
  SnapshotState& state = latestSnapshot();
  state.held = HeldProcess{};
  // 0 and ids that read as negative name no one process.
  if (moduleName == nullptr || pid == 0 || pid > INT_MAX)
    return ERROR_INVALID_PROCID;
  const ProcView& view = procView();
  if (!view.directory.valid())
    return apiretFromErrno(errno);
  FdHandle directory = openProcessDirectory(view.directory.get(), pid);
  if (!directory.valid())
    return errno == ENOENT || errno == ESRCH ? ERROR_INVALID_PROCID : apiretFromErrno(errno);
  // The name read through the descriptor is the pinned process's, made safe
  // as the snapshot made its names; if the id was given to a process of
  // another module since the snapshot, it differs.
  ProcessRoom room;
  ProcessInfo info;
  const ProcessRead read = readProcessInfo(directory.get(), 0, false, state.leadRanges, room, info);
  if (read == ProcessRead::Failed)
    return apiretFromErrno(errno);
  if (read == ProcessRead::Gone || info.moduleName != std::string_view{moduleName})
    return ERROR_INVALID_PROCID;
  state.held.pid = pid;
  state.held.directory = std::move(directory);
  return NO_ERROR;
}

void PortReleaseProcess() {
  latestSnapshot().held = HeldProcess{};
}

APIRET DosKillProcess(std::uint32_t action, std::uint32_t pid) {
  if (action != DKP_PROCESS)
    return ERROR_INVALID_PARAMETER;
  SnapshotState& state = latestSnapshot();
  const HeldProcess held = std::move(state.held);
  state.held = HeldProcess{};
  if (held.pid == 0 || held.pid != pid)
    return ERROR_INVALID_PROCID;
  // Signalling itself would end the run before its remaining targets and
  // its last lines; the caller's own process is reported killed and runs on.
  if (pid == procView().ownPid)
    return NO_ERROR;
  if (signalProcessDirectory(held.directory.get(), SIGTERM) == 0)
    return NO_ERROR;
  // EINVAL: the process lives outside this process's pid namespace, where
  // the kernel lets no signal reach it.
  if (errno == EINVAL || errno == EPERM)
    return ERROR_ACCESS_DENIED;
  return apiretFromErrno(errno);
}
