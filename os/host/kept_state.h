// What the host keeps of the processes a run signalled and waits for: the
// record behind the waiting calls of os/os2.h, a part of the port's state
// (os/host/port_state.h). The calls over it are in os/host/kept_processes.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "os/host/fd_handle.h"
#include "os/os2.h"

// KeptProcess: one signalled process.
struct KeptProcess {
  std::uint32_t pid = 0;
  FdHandle descriptor;      // its pidfd, or its /proc directory; none once it has ended
  bool isPidfd = false;     // descriptor is a pidfd
  bool inEpoll = false;     // the epoll set watches it (else it is looked at on the interval)
  bool ended = false;       // it has ended
  bool endTaken = false;    // PortWaitKilled has reported its end
  bool forced = false;      // PortForceProcess sent it SIGKILL
  bool dueReported = false; // PortWaitKilled has reported it due to be forced
  std::uint64_t signalledAt = 0;
};

// KeptProcesses: what the waiting calls keep between calls.
struct KeptProcesses {
  bool keeping = false;
  std::uint64_t forceAfter = noTimeLimit; // from a process's signal to its force
  std::vector<KeptProcess> processes;     // in signal order
  FdHandle epoll;                         // while one runs
  FdHandle prepared;                      // the pidfd had for the kill about to be made
  std::size_t running = 0;                // kept and not ended
  std::size_t untakenEnds = 0;            // ended and not reported
  std::size_t lookedAt = 0;               // running ones the epoll set does not watch
  std::size_t endedAt = 0;                // where to look first for an untaken end
  std::size_t dueAt = 0;                  // processes[0..dueAt) have ended or been due
};
