// The waiting calls of the host. Each kept process is watched through a
// pidfd in one epoll set, so a wait costs one system call whatever the
// number of processes; a pidfd turns readable once its process has ended,
// zombie or not. A pidfd is opened by id, so it is proven afterwards: the
// held /proc directory still names a process that has not been reaped,
// which therefore held the id all along, when the pidfd was opened too.
// One descriptor is kept spare, so that the pidfd can be had even when the
// held directory took the last one: the directory goes once it is proven.
#include "os/host/kept_processes.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "base/failure.h"
#include "os/host/host_errors.h"
#include "os/host/proc_signal.h"
#include "os/host/proc_stat.h"

namespace {

// KeptProcess: one signalled process.
struct KeptProcess {
  std::uint32_t pid;
  int descriptor; // its pidfd, or its /proc directory; -1 once it has ended
  bool isPidfd;   // descriptor is a pidfd, watched by the epoll set
  bool ended;     // it has ended and is not reported yet
  bool reported;  // PortWaitKilled has reported it
  std::uint64_t signalledAt;
};

// directoryTurn: how often a process kept by its /proc directory alone is
// looked at; such a one exists only where descriptors or pidfds ran short.
constexpr std::uint64_t directoryTurn = 20'000'000;

struct Kept {
  bool keeping = false;
  std::vector<KeptProcess> processes;
  FdHandle epoll;
  FdHandle spare;                // /dev/null, given up for a moment where descriptors run out
  std::size_t unreported = 0;    // kept and not yet reported ended
  std::size_t directoryOnly = 0; // unreported ones kept by their directory alone
  std::size_t endedAt = 0;       // where to look first for an ended one
};

Kept& kept() {
  static Kept state;
  return state;
}

std::uint64_t clockNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

void forget(Kept& state) {
  for (KeptProcess& process : state.processes)
    if (process.descriptor >= 0)
      ::close(process.descriptor);
  state.processes.clear();
  state.epoll.reset();
  state.spare.reset();
  state.unreported = state.directoryOnly = state.endedAt = 0;
}

// directoryEnded: the process of a /proc directory has ended: it has been
// reaped, or it is a zombie (or dead) by its stat line's state. Only where
// no pidfd could be had: a leader thread that ended before the others reads
// as a zombie too, so such a process may be taken for ended early.
bool directoryEnded(int directory) {
  if (signalProcessDirectory(directory, 0) == ERROR_INVALID_PROCID)
    return true;
  // A line that cannot be had (one mounted over it included) proves no end:
  // the next turn looks again, and a reaped process fails the signal.
  StatText text;
  ProcStat stat{};
  if (readProcStat(directory, procPath(0, "stat"), text, stat, true) != NO_ERROR)
    return false;
  return stat.state == 'Z' || stat.state == 'X' || stat.state == 'x';
}

// markEnded: the process has ended; its descriptor goes.
void markEnded(Kept& state, KeptProcess& process) {
  if (process.descriptor >= 0)
    ::close(process.descriptor);
  if (!process.isPidfd && !process.ended)
    --state.directoryOnly;
  process.descriptor = -1;
  process.ended = true;
}

// takeEnded: the first ended process not yet reported, reported now.
bool takeEnded(Kept& state, std::uint32_t& pid) {
  for (std::size_t i = 0; i < state.processes.size(); ++i) {
    KeptProcess& process = state.processes[(state.endedAt + i) % state.processes.size()];
    if (process.ended && !process.reported) {
      process.reported = true;
      --state.unreported;
      state.endedAt = (state.endedAt + i) % state.processes.size();
      pid = process.pid;
      return true;
    }
  }
  return false;
}

// lookAtDirectories: marks the processes kept by their directory alone
// that have ended.
void lookAtDirectories(Kept& state) {
  for (KeptProcess& process : state.processes)
    if (!process.isPidfd && !process.ended && directoryEnded(process.descriptor))
      markEnded(state, process);
}

// findKept: the unreported kept process of the id, or null.
KeptProcess* findKept(Kept& state, std::uint32_t pid) {
  // The latest kill is asked about first, right after it.
  for (std::size_t i = state.processes.size(); i-- > 0;)
    if (state.processes[i].pid == pid && !state.processes[i].reported)
      return &state.processes[i];
  return nullptr;
}

// raiseFileLimit: the soft limit of open files up to the hard one, so that
// every process of a large run can be watched at once.
void raiseFileLimit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
}

// pollPidfds: the wait without an epoll set (it could not be had): one poll
// over every pidfd still watched; the ended are marked.
APIRET pollPidfds(Kept& state, int timeout) {
  std::vector<pollfd> watched;
  if (reserveOrNoMemory(watched, state.processes.size()) != Result::Ok)
    return ERROR_NOT_ENOUGH_MEMORY;
  for (const KeptProcess& process : state.processes)
    if (process.isPidfd && !process.ended)
      watched.push_back({process.descriptor, POLLIN, 0});
  const int ready = ::poll(watched.data(), watched.size(), timeout);
  if (ready < 0)
    return errno == EINTR ? NO_ERROR : apiretFromErrno(errno);
  std::size_t at = 0;
  for (KeptProcess& process : state.processes)
    if (process.isPidfd && !process.ended && watched[at++].revents != 0)
      markEnded(state, process);
  return NO_ERROR;
}

// openPidfd: a pidfd for the id, through the spare descriptor where none
// is left otherwise; -1 with errno set.
int openPidfd(Kept& state, std::uint32_t pid) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0 && (errno == EMFILE || errno == ENFILE) && state.spare.valid()) {
    state.spare.reset();
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  }
  return pidfd;
}

} // namespace

APIRET roomToKeep() {
  Kept& state = kept();
  if (!state.keeping)
    return NO_ERROR;
  return growOrNoMemory(state.processes, 1) == Result::Ok ? NO_ERROR : ERROR_NOT_ENOUGH_MEMORY;
}

bool keepingSignalled() {
  return kept().keeping;
}

void keepSignalled(std::uint32_t pid, FdHandle directory, bool byId) {
  Kept& state = kept();
  if (!state.keeping)
    return;
  KeptProcess process{pid, -1, false, false, false, clockNow()};
  // pidfd_open reads the id in this process's namespace, which may not be
  // the one the snapshot's /proc numbers by.
  const int pidfd = byId ? openPidfd(state, pid) : -1;
  if (pidfd >= 0) {
    // Proven when the held directory's process has not been reaped since.
    const APIRET rc = signalProcessDirectory(directory.get(), 0);
    if (rc == NO_ERROR) {
      process.descriptor = pidfd;
      process.isPidfd = true;
    } else {
      ::close(pidfd);
      process.ended = rc == ERROR_INVALID_PROCID;
    }
  } else if (byId && errno == ESRCH) {
    // The id names no process any more: the held one has been reaped.
    process.ended = true;
  }
  if (!process.isPidfd && !process.ended) {
    // Without pidfds: the directory itself stays.
    process.descriptor = directory.release();
    ++state.directoryOnly;
  }
  directory.reset();
  if (!state.spare.valid())
    state.spare = FdHandle{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
  if (process.isPidfd && state.epoll.valid()) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = state.processes.size();
    if (::epoll_ctl(state.epoll.get(), EPOLL_CTL_ADD, process.descriptor, &event) != 0)
      state.epoll.reset(); // every wait then polls the pidfds instead
  }
  // roomToKeep had the room before the signal.
  state.processes.push_back(process);
  ++state.unreported;
}

APIRET PortQueryClock(std::uint64_t* nanoseconds) noexcept {
  if (nanoseconds == nullptr)
    return ERROR_INVALID_PARAMETER;
  *nanoseconds = clockNow();
  return NO_ERROR;
}

APIRET PortKeepKilled(std::uint32_t keep) noexcept {
  Kept& state = kept();
  forget(state);
  state.keeping = keep != 0;
  if (!state.keeping)
    return NO_ERROR;
  raiseFileLimit();
  state.spare = FdHandle{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
  state.epoll = FdHandle{::epoll_create1(EPOLL_CLOEXEC)};
  return NO_ERROR;
}

APIRET PortQueryKilled(std::uint32_t pid, std::uint64_t* signalledAt) noexcept {
  if (signalledAt == nullptr)
    return ERROR_INVALID_PARAMETER;
  const KeptProcess* process = findKept(kept(), pid);
  if (process == nullptr)
    return ERROR_INVALID_PROCID;
  *signalledAt = process->signalledAt;
  return NO_ERROR;
}

APIRET PortWaitKilled(std::uint64_t deadline, std::uint32_t* pid) noexcept {
  if (pid == nullptr)
    return ERROR_INVALID_PARAMETER;
  Kept& state = kept();
  for (;;) {
    if (state.unreported == 0)
      return ERROR_WAIT_NO_CHILDREN;
    if (state.directoryOnly != 0)
      lookAtDirectories(state);
    if (takeEnded(state, *pid))
      return NO_ERROR;
    const std::uint64_t now = clockNow();
    if (now >= deadline)
      return ERROR_TIMEOUT;
    std::uint64_t wait = deadline - now;
    if (state.directoryOnly != 0 && wait > directoryTurn)
      wait = directoryTurn;
    // Rounded up, so the wait never ends before the deadline.
    const std::uint64_t milliseconds = (wait + 999'999) / 1'000'000;
    const int timeout = milliseconds > INT32_MAX ? INT32_MAX : static_cast<int>(milliseconds);
    if (!state.epoll.valid()) {
      if (const APIRET rc = pollPidfds(state, timeout); rc != NO_ERROR)
        return rc;
      continue;
    }
    epoll_event events[64];
    const int ready = ::epoll_wait(state.epoll.get(), events, 64, timeout);
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      return apiretFromErrno(errno);
    }
    for (int i = 0; i < ready; ++i) {
      KeptProcess& process = state.processes[events[i].data.u64];
      if (!process.ended)
        markEnded(state, process);
    }
  }
}

APIRET PortForceProcess(std::uint32_t pid) noexcept {
  KeptProcess* process = findKept(kept(), pid);
  if (process == nullptr)
    return ERROR_INVALID_PROCID;
  if (process->ended)
    return ERROR_INVALID_PROCID;
  // pidfd_send_signal takes the pidfd and the /proc directory alike.
  return signalProcessDirectory(process->descriptor, SIGKILL);
}
