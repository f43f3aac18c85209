// PortHoldProcess, PortReleaseProcess and DosKillProcess: a kill reaches the
// process of the snapshot and no other. The hold opens the process's /proc
// directory, which stays with that process even once its id is given to a
// new one, and proves through it that it is the very process the snapshot
// read: the same /proc entry (or, where the kernel re-created the entry, a
// process of that id that started before the snapshot) running the same
// executable. The kill signals through that same descriptor
// (pidfd_send_signal takes a /proc/PID directory).
//
// State between calls, kept until the process ends: latestSnapshot() holds
// the pass's records and identities, which the hold reads, and the held
// process, which the kill takes and a release drops. procView() holds /proc,
// opened on the first hold, with its device and this process's own id.
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "os/host/fd_handle.h"
#include "os/host/host_errors.h"
#include "os/host/proc_signal.h"
#include "os/host/proc_stat.h"
#include "os/host/process_read.h"
#include "os/host/snapshot_state.h"
#include "os/os2.h"

namespace {

// ProcView: /proc, opened on the first hold and kept open, its device, and
// this process's own id as that /proc numbers it (0 until known).
struct ProcView {
  FdHandle directory;
  dev_t device = 0;
  std::uint32_t ownPid = 0;
};

ProcView& procView() {
  static ProcView view;
  return view;
}

// openProcView: the view's /proc opened, on the first hold; NO_ERROR, or
// the code of the errno.
APIRET openProcView(ProcView& view) {
  if (view.directory.valid())
    return NO_ERROR;
  view.directory = FdHandle{::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  struct stat proc {};
  if (!view.directory.valid() || ::fstat(view.directory.get(), &proc) != 0) {
    const APIRET rc = apiretFromErrno(errno);
    view.directory.reset();
    return rc;
  }
  view.device = proc.st_dev;
  char self[16] = {};
  const ProcPath link = procPath(0, "self");
  const ssize_t length = ::readlinkat(view.directory.get(), link.c_str(), self, sizeof self - 1);
  std::uint32_t pid = 0;
  if (length > 0 && std::from_chars(self, self + length, pid).ec == std::errc{})
    view.ownPid = pid;
  return NO_ERROR;
}

// sameProcess: the directory opened for pid is the process the snapshot
// read: NO_ERROR, ERROR_INVALID_PROCID when it is another one (a new process
// given the id, a thread whose id it is, a directory mounted over it), or
// the code of a failure to read it.
APIRET sameProcess(const SnapshotState& state, const ProcView& view, int directory,
                   std::uint32_t pid, const ProcessIdentity& identity, ProcessRoom& room,
                   std::optional<ProcStat>& stat) {
  struct stat opened {};
  if (::fstat(directory, &opened) != 0)
    return apiretFromErrno(errno);
  if (opened.st_dev != view.device)
    return ERROR_INVALID_PROCID;
  if (opened.st_ino == identity.inode)
    return NO_ERROR;
  // The kernel may have dropped the entry and made it anew for the same
  // process: a process with this id that started before the tick in which
  // the snapshot began held the id all through the snapshot.
  ProcStat read{};
  if (const APIRET rc = readProcStat(directory, procPath(0, "stat"), room.stat, read);
      rc != NO_ERROR)
    return rc;
  stat = read;
  if (stat->pid != pid || !stat->startTime || *stat->startTime >= state.beginTick)
    return ERROR_INVALID_PROCID;
  return NO_ERROR;
}

// sameExecutable: the process still runs what the snapshot named, compared
// as the kernel gives it, before it is made safe to print.
APIRET sameExecutable(std::string_view expected, int directory, ProcessRoom& room,
                      std::optional<ProcStat>& stat) {
  if (expected.empty())
    return ERROR_INVALID_PROCID;
  if (expected[0] == executableLink) {
    std::size_t length = 0;
    const APIRET rc = readLinkText(directory, procPath(0, "exe"), room.name, length);
    if (rc != NO_ERROR)
      return rc == ERROR_NOT_ENOUGH_MEMORY ? rc : ERROR_INVALID_PROCID;
    return expected.substr(1) == std::string_view{room.name, length} ? NO_ERROR
                                                                     : ERROR_INVALID_PROCID;
  }
  if (!stat) {
    ProcStat read{};
    if (const APIRET rc = readProcStat(directory, procPath(0, "stat"), room.stat, read);
        rc != NO_ERROR)
      return rc;
    stat = read;
  }
  return expected.substr(1) == stat->shortName ? NO_ERROR : ERROR_INVALID_PROCID;
}

} // namespace

APIRET PortHoldProcess(std::uint32_t pid, const char* moduleName) noexcept {
  SnapshotState& state = latestSnapshot();
  state.held = HeldProcess{};
  // 0 and ids that read as negative name no one process.
  if (moduleName == nullptr || pid == 0 || pid > INT_MAX)
    return ERROR_INVALID_PROCID;
  // Only a process of the latest snapshot, under the name it was listed by.
  const std::optional<std::size_t> at = findRecord(state, pid);
  if (!at)
    return ERROR_INVALID_PROCID;
  const std::optional<std::string_view> listed =
      findModuleName(state.modules, state.records[*at].moduleHandle);
  const ProcessIdentity& identity = state.identities[*at];
  const std::optional<std::string_view> executable =
      findModuleName(state.executables, identity.executable);
  if (!listed || *listed != std::string_view{moduleName} || !executable)
    return ERROR_INVALID_PROCID;
  ProcView& view = procView();
  if (const APIRET rc = openProcView(view); rc != NO_ERROR)
    return rc;
  FdHandle directory;
  if (const APIRET rc = openProcessDirectory(view.directory.get(), pid, directory); rc != NO_ERROR)
    return rc;
  ProcessRoom room;
  std::optional<ProcStat> stat;
  if (const APIRET rc = sameProcess(state, view, directory.get(), pid, identity, room, stat);
      rc != NO_ERROR)
    return rc;
  if (const APIRET rc = sameExecutable(*executable, directory.get(), room, stat); rc != NO_ERROR)
    return rc;
  state.held.pid = pid;
  state.held.directory = std::move(directory);
  return NO_ERROR;
}

void PortReleaseProcess() noexcept {
  latestSnapshot().held = HeldProcess{};
}

APIRET DosKillProcess(std::uint32_t action, std::uint32_t pid) noexcept {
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
  return signalProcessDirectory(held.directory.get(), SIGTERM);
}
