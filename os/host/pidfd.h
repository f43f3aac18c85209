// Process file descriptors: a handle on one process that stays with it, so
// that no later process given the same id can be reached through it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "os/host/fd_handle.h"

// openPidfd: a pidfd for the process that has the id now; invalid, with
// errno set, when there is none or the kernel has no pidfds (ENOSYS).
FdHandle openPidfd(std::uint32_t pid);

// signalPidfd: sends the signal to the pidfd's process; 0, or -1 with errno
// set (ESRCH once that process has been reaped).
int signalPidfd(int pidfd, int signal);

// queryParentPid: the parent id of the pidfd's process, which succeeds only
// while that process still has its id; none with errno set otherwise
// (ENOTTY or EINVAL: the kernel cannot be asked, before Linux 6.13).
std::optional<std::uint32_t> queryParentPid(int pidfd);

// closeDescriptors: closes every descriptor of fds (which it sorts), each run
// of consecutive numbers with one call.
void closeDescriptors(std::span<int> fds);
