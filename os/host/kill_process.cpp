// PortHoldProcess, PortReleaseProcess and DosKillProcess: a kill reaches the
// process of the snapshot and no other. The hold opens the process's /proc
// directory through the /proc the snapshot read, which stays with that
// process even once its id is given to a new one. Through it, the hold
// proves that this is the very process the snapshot read: the same /proc
// entry (or, where the kernel re-created the entry, a process of that id
// that started before the snapshot) running the same executable; where the
// snapshot could not read the exe link, what can be had now: a link that
// reads refuses, and a link too long to read is proven by the file it names.
// Nothing is read from another mount than that /proc's. The kill proves
// the executable again, right before it signals through that same
// descriptor (pidfd_send_signal takes a /proc/PID directory).
//
// State between calls, in portState(): the snapshot's records and
// identities, which the hold reads, until the next pass replaces them; the
// /proc the pass read, with its device and this process's own id as it
// numbers them (read on the first hold); the held process, which the kill
// takes and a release or the next pass drops; the signal; and the kept
// processes, to which the kill hands what it signalled.
#include <algorithm>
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
#include "os/host/kept_processes.h"
#include "os/host/port_state.h"
#include "os/host/proc_signal.h"
#include "os/host/proc_stat.h"
#include "os/host/process_read.h"
#include "os/host/snapshot_state.h"
#include "os/os2.h"

namespace {

// numbersAsCaller: the /proc below directory numbers processes as this
// process's own pid namespace does: its status names this process by one
// id alone, its own. A /proc of an ancestor namespace names it by more, one
// of a descendant's not at all. None when the status could not be opened
// for want of a descriptor: that proves nothing either way.
std::optional<bool> numbersAsCaller(int directory, StatText& text) {
  const FdHandle file{openOnMount(directory, "self/status", O_RDONLY)};
  if (!file.valid())
    return errno == EMFILE || errno == ENFILE ? std::nullopt : std::optional<bool>{false};
  const ssize_t length = ::read(file.get(), text.data(), text.size());
  if (length <= 0)
    return false;
  const std::string_view status{text.data(), static_cast<std::size_t>(length)};
  constexpr std::string_view tag = "\nNSpid:";
  const std::size_t at = status.find(tag);
  if (at == std::string_view::npos)
    return false;
  const std::size_t end = std::min(status.find('\n', at + tag.size()), status.size());
  std::string_view ids = status.substr(at + tag.size(), end - at - tag.size());
  const std::size_t first = ids.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return false;
  ids.remove_prefix(first);
  std::uint32_t pid = 0;
  const auto [last, error] = std::from_chars(ids.data(), ids.data() + ids.size(), pid);
  return error == std::errc{} && last == ids.data() + ids.size() &&
         pid == static_cast<std::uint32_t>(::getpid());
}

// callersIds: numbersAsCaller of the /proc the snapshot read, read once it
// could be read; ERROR_TOO_MANY_OPEN_FILES until then.
APIRET callersIds(ProcRoot& proc, bool& byId) {
  if (!proc.callersIds) {
    StatText text;
    proc.callersIds = numbersAsCaller(::dirfd(proc.listing.get()), text);
    if (!proc.callersIds)
      return ERROR_TOO_MANY_OPEN_FILES;
  }
  byId = *proc.callersIds;
  return NO_ERROR;
}

// knowProcRoot: the device of the /proc the snapshot read, and this
// process's id as it numbers it, read on the first hold; NO_ERROR, or
// ERROR_INVALID_PROCID when the snapshot kept no /proc.
APIRET knowProcRoot(ProcRoot& proc) {
  if (proc.known)
    return NO_ERROR;
  if (!proc.listing)
    return ERROR_INVALID_PROCID;
  const int directory = ::dirfd(proc.listing.get());
  struct stat root {};
  if (::fstat(directory, &root) != 0)
    return apiretFromErrno(errno);
  proc.device = root.st_dev;
  char self[16] = {};
  const ssize_t length =
      ::readlinkat(directory, procPath(0, "self").c_str(), self, sizeof self - 1);
  std::uint32_t pid = 0;
  if (length > 0 && std::from_chars(self, self + length, pid).ec == std::errc{})
    proc.ownPid = pid;
  proc.known = true;
  return NO_ERROR;
}

// heldStat: the stat line read through the process directory, once.
APIRET heldStat(int directory, ProcessRoom& room, std::optional<ProcStat>& stat) {
  if (stat)
    return NO_ERROR;
  ProcStat read{};
  if (const APIRET rc = readProcStat(directory, procPath(0, "stat"), room.stat, read);
      rc != NO_ERROR)
    return rc;
  stat = read;
  return NO_ERROR;
}

// sameProcess: the directory opened for pid is the process the snapshot
// read: NO_ERROR, ERROR_INVALID_PROCID when it is another one (a new process
// given the id, a thread whose id it is, a directory mounted over it), or
// the code of a failure to read it.
APIRET sameProcess(const SnapshotState& state, int directory, std::uint32_t pid,
                   const ProcessIdentity& identity, ProcessRoom& room,
                   std::optional<ProcStat>& stat) {
  struct stat opened {};
  if (::fstat(directory, &opened) != 0)
    return apiretFromErrno(errno);
  if (opened.st_dev != state.proc.device)
    return ERROR_INVALID_PROCID;
  if (opened.st_ino == identity.inode)
    return NO_ERROR;
  // The kernel may have dropped the entry and made it anew for the same
  // process: a process with this id that started before the tick in which
  // the snapshot began held the id all through the snapshot.
  if (const APIRET rc = heldStat(directory, room, stat); rc != NO_ERROR)
    return rc;
  if (stat->pid != pid || !stat->startTime || *stat->startTime >= state.beginTick)
    return ERROR_INVALID_PROCID;
  return NO_ERROR;
}

// unreadLinkFile: what there is to compare where the snapshot could not
// read the exe link. A link that reads now names another program than the
// one the snapshot could not name (a thread exec'd once the main thread had
// ended): ERROR_INVALID_PROCID. A link too long for the kernel to give still
// leads to its file (fstatat follows it), which file receives. Where neither
// can be had (another user's process, a non-dumpable one), NO_ERROR and no
// file: the short name is all there is. ERROR_NOT_ENOUGH_MEMORY too.
APIRET unreadLinkFile(int directory, int exeLink, ProcessRoom& room, std::optional<FileId>& file) {
  file.reset();
  std::size_t length = 0;
  const APIRET rc = readLinkText(exeLink, procPath(0, ""), room.name, length);
  if (rc == NO_ERROR)
    return ERROR_INVALID_PROCID;
  if (rc != ERROR_FILENAME_EXCED_RANGE)
    return rc == ERROR_NOT_ENOUGH_MEMORY ? rc : NO_ERROR;
  struct stat opened {};
  if (::fstatat(directory, procPath(0, "exe").c_str(), &opened, 0) != 0)
    return errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PROCID;
  file = FileId{opened.st_dev, opened.st_ino};
  return NO_ERROR;
}

// sameExecutable: the process still runs what the snapshot named: the exe
// link, read through exeLink, compared as the kernel gives it, before it is
// made safe to print, and where the text cannot tell, the file it names;
// where the snapshot could not read the link, the short name, and what
// unreadLinkFile finds, into unreadFile. NO_ERROR, ERROR_INVALID_PROCID,
// ERROR_NOT_ENOUGH_MEMORY, or ERROR_TOO_MANY_OPEN_FILES (its stat line could
// not be opened: not proven another process).
APIRET sameExecutable(std::string_view expected, int directory, int exeLink, ProcessRoom& room,
                      std::optional<ProcStat>& stat, std::optional<FileId>& unreadFile) {
  unreadFile.reset();
  if (expected.empty())
    return ERROR_INVALID_PROCID;
  if (expected[0] == executableShortName) {
    const APIRET rc = heldStat(directory, room, stat);
    // Short of memory or of a descriptor, it is not proven another process.
    if (rc != NO_ERROR)
      return rc == ERROR_NOT_ENOUGH_MEMORY || rc == ERROR_TOO_MANY_OPEN_FILES
                 ? rc
                 : ERROR_INVALID_PROCID;
    if (expected.substr(1) != stat->shortName)
      return ERROR_INVALID_PROCID;
    return unreadLinkFile(directory, exeLink, room, unreadFile);
  }
  std::size_t length = 0;
  const APIRET rc = readLinkText(exeLink, procPath(0, ""), room.name, length);
  if (rc != NO_ERROR)
    return rc == ERROR_NOT_ENOUGH_MEMORY ? rc : ERROR_INVALID_PROCID;
  if (linkOfExecutable(expected) != std::string_view{room.name, length})
    return ERROR_INVALID_PROCID;
  if (expected[0] != executableDeleted)
    return NO_ERROR;
  // fstatat follows the link to the file the process runs, deleted or not.
  struct stat file {};
  if (::fstatat(directory, procPath(0, "exe").c_str(), &file, 0) != 0)
    return errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PROCID;
  const FileId id = fileIdOf(expected);
  return file.st_dev == id.device && file.st_ino == id.inode ? NO_ERROR : ERROR_INVALID_PROCID;
}

// executableOf: the executable text behind a handle; empty for none.
std::string_view executableOf(const SnapshotState& state, std::uint16_t handle) {
  return findModuleName(state.executables, handle).value_or(std::string_view{});
}

// releaseHeld: closes what a hold kept; the two descriptors, opened one
// after the other, are mostly neighbours and then go in one call.
void releaseHeld(HeldProcess& held) {
  const int directory = held.directory.get();
  if (directory >= 0 && held.exeLink.get() == directory + 1 &&
      ::close_range(static_cast<unsigned>(directory), static_cast<unsigned>(directory + 1), 0) ==
          0) {
    held.directory.release();
    held.exeLink.release();
  }
  held = HeldProcess{};
}

} // namespace

APIRET PortHoldProcess(std::uint32_t pid, const char* moduleName) noexcept {
  PortState& port = portState();
  const SnapshotState& state = port.snapshot;
  releaseHeld(port.held);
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
  const std::string_view executable = executableOf(state, identity.executable);
  if (!listed || *listed != std::string_view{moduleName} || executable.empty())
    return ERROR_INVALID_PROCID;
  if (const APIRET rc = knowProcRoot(port.snapshot.proc); rc != NO_ERROR)
    return rc;
  HeldProcess held;
  if (const APIRET rc =
          openProcessDirectory(::dirfd(state.proc.listing.get()), pid, held.directory);
      rc != NO_ERROR)
    return rc;
  ProcessRoom room;
  std::optional<ProcStat> stat;
  if (const APIRET rc = sameProcess(state, held.directory.get(), pid, identity, room, stat);
      rc != NO_ERROR)
    return rc;
  if (const APIRET rc = openExeLink(held.directory.get(), held.exeLink); rc != NO_ERROR)
    return rc;
  if (const APIRET rc = sameExecutable(executable, held.directory.get(), held.exeLink.get(), room,
                                       stat, held.unreadFile);
      rc != NO_ERROR) {
    releaseHeld(held);
    return rc;
  }
  held.pid = pid;
  held.executable = identity.executable;
  port.held = std::move(held);
  return NO_ERROR;
}

void PortReleaseProcess() noexcept {
  releaseHeld(portState().held);
}

APIRET DosKillProcess(std::uint32_t action, std::uint32_t pid) noexcept {
  if (action != DKP_PROCESS)
    return ERROR_INVALID_PARAMETER;
  PortState& port = portState();
  SnapshotState& state = port.snapshot;
  HeldProcess held = std::move(port.held);
  port.held = HeldProcess{};
  APIRET rc = ERROR_INVALID_PROCID;
  if (held.pid != 0 && held.pid == pid) {
    // Signalling itself would end the run before its remaining targets and
    // its last lines; the caller's own process is reported killed and runs on.
    if (pid == state.proc.ownPid) {
      rc = NO_ERROR;
    } else {
      // A prompt may have waited for minutes: the program is proven again
      // right before the signal, so that what it reaches is what was shown.
      ProcessRoom room;
      std::optional<ProcStat> stat;
      std::optional<FileId> unreadFile;
      rc = sameExecutable(executableOf(state, held.executable), held.directory.get(),
                          held.exeLink.get(), room, stat, unreadFile);
      if (rc == NO_ERROR && unreadFile != held.unreadFile)
        rc = ERROR_INVALID_PROCID;
      // No process is signalled that cannot be kept: the link's descriptor,
      // proven with, is given up for what keeping it takes.
      bool byId = false;
      if (rc == NO_ERROR && keepingSignalled(port.kept)) {
        held.exeLink.reset();
        rc = callersIds(state.proc, byId);
        if (rc == NO_ERROR)
          rc = prepareToKeep(port.kept, pid, held.directory.get(), byId);
      }
      if (rc == NO_ERROR) {
        rc = signalProcessDirectory(held.directory.get(), port.signal);
        if (rc == NO_ERROR && keepingSignalled(port.kept))
          keepSignalled(port.kept, pid, std::move(held.directory));
      }
      if (rc != NO_ERROR)
        forgetPrepared(port.kept);
    }
  }
  releaseHeld(held);
  return rc;
}
