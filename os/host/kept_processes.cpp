// The waiting calls of the host (the two ways of waiting are stated in the
// header). A pidfd is opened by id, so it is proven afterwards: the held
// /proc directory still names a process that has not been reaped, which
// therefore held the id all along, when the pidfd was opened too.
#include "os/host/kept_processes.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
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
#include "os/host/port_state.h"
#include "os/host/proc_signal.h"
#include "os/host/proc_stat.h"

namespace {

// directoryTurn: how often a process kept by its /proc directory alone is
// looked at.
constexpr std::uint64_t directoryTurn = 20'000'000;

std::uint64_t clockNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

// later: time plus a span, noTimeLimit where that would not fit.
std::uint64_t later(std::uint64_t time, std::uint64_t span) {
  return span >= noTimeLimit - time ? noTimeLimit : time + span;
}

void forget(KeptProcesses& state) {
  state.processes.clear();
  state.epoll.reset();
  state.prepared.reset();
  state.running = state.untakenEnds = state.lookedAt = state.endedAt = state.dueAt = 0;
}

// directoryEnded: the process of a /proc directory has ended: it has been
// reaped, or it is a zombie (or dead) by its stat line's state.
bool directoryEnded(int directory) {
  if (signalProcessDirectory(directory, 0) == ERROR_INVALID_PROCID)
    return true;
  // A line that cannot be had (one mounted over it included) proves no end:
  // the next turn looks again, and a reaped process fails the signal.
  StatText text;
  ProcStat stat{};
  if (readProcStat(directory, procPath(0, "stat"), text, stat) != NO_ERROR)
    return false;
  return stat.state == 'Z' || stat.state == 'X' || stat.state == 'x';
}

// markEnded: the process has ended; its descriptor goes, and once none
// runs, the epoll set goes too, for the holds of later kills.
void markEnded(KeptProcesses& state, KeptProcess& process) {
  if (process.ended)
    return;
  if (!process.inEpoll)
    --state.lookedAt;
  process.descriptor.reset();
  process.ended = true;
  --state.running;
  ++state.untakenEnds;
  if (state.running == 0)
    state.epoll.reset();
}

// lookAt: marks the process ended if it has.
void lookAt(KeptProcesses& state, KeptProcess& process) {
  if (process.ended)
    return;
  if (process.isPidfd) {
    pollfd watched{process.descriptor.get(), POLLIN, 0};
    if (::poll(&watched, 1, 0) > 0)
      markEnded(state, process);
  } else if (directoryEnded(process.descriptor.get())) {
    markEnded(state, process);
  }
}

// takeEnds: marks every kept process that has ended by now, waiting at
// most timeout milliseconds for the first; NO_ERROR or the failure.
APIRET takeEnds(KeptProcesses& state, int timeout) {
  if (state.lookedAt != 0)
    for (KeptProcess& process : state.processes)
      if (!process.inEpoll)
        lookAt(state, process);
  if (state.untakenEnds != 0)
    timeout = 0;
  for (;;) {
    if (!state.epoll.valid()) {
      // Only processes looked at on the interval: the wait is a sleep.
      if (timeout > 0 && ::poll(nullptr, 0, timeout) < 0 && errno != EINTR)
        return apiretFromErrno(errno);
      return NO_ERROR;
    }
    epoll_event events[64];
    const int ready = ::epoll_wait(state.epoll.get(), events, 64, timeout);
    if (ready < 0)
      return errno == EINTR ? NO_ERROR : apiretFromErrno(errno);
    for (int i = 0; i < ready; ++i)
      markEnded(state, state.processes[events[i].data.u64]);
    // A full batch may leave more behind.
    if (ready < 64)
      return NO_ERROR;
    timeout = 0;
  }
}

// takeEnded: the first end not yet reported, reported now.
bool takeEnded(KeptProcesses& state, std::uint32_t& pid) {
  if (state.untakenEnds == 0)
    return false;
  const std::size_t count = state.processes.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = (state.endedAt + i) % count;
    KeptProcess& process = state.processes[at];
    if (process.ended && !process.endTaken) {
      process.endTaken = true;
      --state.untakenEnds;
      state.endedAt = at;
      pid = process.pid;
      return true;
    }
  }
  return false;
}

// nextDue: when the next process falls due to be forced; noTimeLimit for
// none. The processes were signalled in order, so their times come in order.
std::uint64_t nextDue(KeptProcesses& state) {
  if (state.forceAfter == noTimeLimit)
    return noTimeLimit;
  while (state.dueAt < state.processes.size() &&
         (state.processes[state.dueAt].ended || state.processes[state.dueAt].dueReported))
    ++state.dueAt;
  if (state.dueAt == state.processes.size())
    return noTimeLimit;
  return later(state.processes[state.dueAt].signalledAt, state.forceAfter);
}

// findKept: the kept process of the id, or null.
KeptProcess* findKept(KeptProcesses& state, std::uint32_t pid) {
  // The latest kill is asked about first, right after it.
  for (std::size_t i = state.processes.size(); i-- > 0;)
    if (state.processes[i].pid == pid)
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

} // namespace

APIRET prepareToKeep(KeptProcesses& state, std::uint32_t pid, int directory, bool byId) {
  state.prepared.reset();
  if (!state.keeping)
    return NO_ERROR;
  if (growOrNoMemory(state.processes, 1) != Result::Ok)
    return ERROR_NOT_ENOUGH_MEMORY;
  // pidfd_open reads the id in this process's namespace, which may not be
  // the one the snapshot's /proc numbers by: there the directory is kept.
  if (!byId)
    return NO_ERROR;
  FdHandle pidfd{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
  if (!pidfd.valid()) {
    // ESRCH: the held process has been reaped. Short of descriptors or
    // memory, the kill waits its turn. A kernel or a filter without
    // pidfd_open keeps the directory, as another namespace's /proc does.
    if (errno == ESRCH || errno == EMFILE || errno == ENFILE || errno == ENOMEM)
      return apiretFromErrno(errno);
    return NO_ERROR;
  }
  // Proven when the held directory's process has not been reaped since.
  if (const APIRET rc = signalProcessDirectory(directory, 0); rc != NO_ERROR)
    return rc;
  state.prepared = std::move(pidfd);
  return NO_ERROR;
}

void forgetPrepared(KeptProcesses& state) {
  state.prepared.reset();
}

bool keepingSignalled(const KeptProcesses& state) {
  return state.keeping;
}

void keepSignalled(KeptProcesses& state, std::uint32_t pid, FdHandle directory) {
  if (!state.keeping)
    return;
  KeptProcess process;
  process.pid = pid;
  process.signalledAt = clockNow();
  if (state.prepared.valid()) {
    process.descriptor = std::move(state.prepared);
    process.isPidfd = true;
    directory.reset(); // its place is the epoll set's, where descriptors are short
  } else {
    process.descriptor = std::move(directory);
  }
  // A directory is looked at on the interval: only a pidfd needs the set.
  if (process.isPidfd && !state.epoll.valid())
    state.epoll = FdHandle{::epoll_create1(EPOLL_CLOEXEC)};
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = state.processes.size();
  // Without the epoll set (no memory for it) a pidfd is looked at on the
  // interval, as a directory always is.
  process.inEpoll =
      process.isPidfd && state.epoll.valid() &&
      ::epoll_ctl(state.epoll.get(), EPOLL_CTL_ADD, process.descriptor.get(), &event) == 0;
  if (!process.inEpoll)
    ++state.lookedAt;
  // prepareToKeep had the room before the signal.
  state.processes.push_back(std::move(process));
  ++state.running;
}

APIRET PortQueryClock(std::uint64_t* nanoseconds) noexcept {
  if (nanoseconds == nullptr)
    return ERROR_INVALID_PARAMETER;
  *nanoseconds = clockNow();
  return NO_ERROR;
}

APIRET PortKeepKilled(std::uint32_t keep, std::uint64_t forceAfter) noexcept {
  KeptProcesses& state = portState().kept;
  forget(state);
  state.keeping = keep != 0;
  state.forceAfter = forceAfter;
  if (state.keeping)
    raiseFileLimit();
  return NO_ERROR;
}

APIRET PortQueryKilled(std::uint32_t pid, std::uint32_t* state) noexcept {
  if (state == nullptr)
    return ERROR_INVALID_PARAMETER;
  KeptProcesses& all = portState().kept;
  KeptProcess* process = findKept(all, pid);
  if (process == nullptr)
    return ERROR_INVALID_PROCID;
  lookAt(all, *process);
  *state = process->ended ? KILLED_ENDED : process->forced ? KILLED_FORCED : KILLED_RUNNING;
  return NO_ERROR;
}

APIRET PortWaitKilled(std::uint64_t deadline, std::uint32_t* pid, std::uint32_t* event) noexcept {
  if (pid == nullptr || event == nullptr)
    return ERROR_INVALID_PARAMETER;
  KeptProcesses& state = portState().kept;
  int timeout = 0; // the first look waits for nothing
  for (;;) {
    if (const APIRET rc = takeEnds(state, timeout); rc != NO_ERROR)
      return rc;
    if (takeEnded(state, *pid)) {
      *event = WAIT_ENDED;
      return NO_ERROR;
    }
    if (state.running == 0)
      return ERROR_WAIT_NO_CHILDREN;
    const std::uint64_t now = clockNow();
    const std::uint64_t due = nextDue(state);
    if (due <= now) {
      KeptProcess& process = state.processes[state.dueAt];
      process.dueReported = true;
      *pid = process.pid;
      *event = WAIT_FORCE_DUE;
      return NO_ERROR;
    }
    if (now >= deadline)
      return ERROR_TIMEOUT;
    std::uint64_t wait = std::min(deadline, due) - now;
    if (state.lookedAt != 0 && wait > directoryTurn)
      wait = directoryTurn;
    // Rounded up, so the wait never ends before the deadline.
    const std::uint64_t milliseconds = (wait + 999'999) / 1'000'000;
    timeout = milliseconds > INT32_MAX ? INT32_MAX : static_cast<int>(milliseconds);
  }
}

APIRET PortForceProcess(std::uint32_t pid) noexcept {
  KeptProcesses& state = portState().kept;
  KeptProcess* process = findKept(state, pid);
  if (process == nullptr)
    return ERROR_INVALID_PROCID;
  lookAt(state, *process);
  if (process->ended)
    return ERROR_INVALID_PROCID;
  // pidfd_send_signal takes the pidfd and the /proc directory alike.
  const APIRET rc = signalProcessDirectory(process->descriptor.get(), SIGKILL);
  if (rc == NO_ERROR)
    process->forced = process->dueReported = true;
  return rc;
}
