// The processes a run signalled and waits for, each pinned, and their one
// owner: what became of each (runs, forced, ended) and when the next falls
// due to be forced is known here alone, and the waiting calls of os/os2.h
// (PortKeepKilled and those after it) answer from it. DosKillProcess hands
// each signalled process over.
//
// Two ways of waiting, no more:
// - a pidfd, proven to name the held process, in one epoll set: the kernel
//   wakes the wait when one ends (zombie or not), whatever their number.
//   This is the way wherever a pidfd can be had.
// - the held /proc directory itself, looked at every 20 ms (and at every
//   call): only where no pidfd names the process, a /proc of an ancestor
//   pid namespace, whose ids this process's pidfd_open does not read. A
//   main thread that ended before the others reads as a zombie there, so
//   such a process may be taken for ended early.
// A pidfd is opened and proven before the signal, so that no process is
// signalled that cannot be kept; the epoll set is taken at the first kill
// that is kept, in the place the held directory leaves, and given back once
// no kept process runs, so that a run whose descriptors are short holds and
// kills in turns as a plain kill does.
#pragma once

#include <cstdint>

#include "os/host/fd_handle.h"
#include "os/host/kept_state.h"
#include "os/os2.h"

// prepareToKeep: before the signal, when keeping is asked for: room to
// keep one more process, and its pidfd opened by pid and proven through
// directory (its held /proc directory) to name the held process; byId:
// that /proc numbers processes as this process's pid namespace does (else
// the directory itself will be kept, and nothing is opened). NO_ERROR;
// ERROR_TOO_MANY_OPEN_FILES or ERROR_NOT_ENOUGH_MEMORY when there is no
// room; ERROR_INVALID_PROCID when the held process has been reaped.
APIRET prepareToKeep(KeptProcesses& kept, std::uint32_t pid, int directory, bool byId);

// forgetPrepared: the signal was not sent; what prepareToKeep had goes.
void forgetPrepared(KeptProcesses& kept);

// keepingSignalled: PortKeepKilled asked for the processes signalled to be
// kept.
bool keepingSignalled(const KeptProcesses& kept);

// keepSignalled: keeps the process just signalled, by the pidfd
// prepareToKeep had (the directory then goes) or else by directory, when
// keeping is asked for.
void keepSignalled(KeptProcesses& kept, std::uint32_t pid, FdHandle directory);
