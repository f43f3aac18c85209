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
// The epoll set and one spare descriptor are taken at the first kill that
// is kept (the spare is given up for the pidfd where the held directory took
// the last descriptor), and given back once no kept process runs, so that a
// run whose descriptors are short holds and kills in turns as a plain kill
// does.
#pragma once

#include <cstdint>

#include "os/host/fd_handle.h"
#include "os/os2.h"

// roomToKeep: NO_ERROR when nothing is kept, or there is room to keep one
// more process (memory, the epoll set, the spare descriptor);
// ERROR_TOO_MANY_OPEN_FILES or ERROR_NOT_ENOUGH_MEMORY otherwise; before any
// signal.
APIRET roomToKeep();

// keepingSignalled: PortKeepKilled asked for the processes signalled to be
// kept.
bool keepingSignalled();

// keepSignalled: keeps the process just signalled through directory (its
// held /proc directory), when keeping is asked for and roomToKeep had room;
// the descriptor is taken either way. pid is as the held directory's /proc
// numbers it; byId: that /proc numbers processes as this process's pid
// namespace does, so that a pidfd may be opened by the id (else the
// directory itself is kept).
void keepSignalled(std::uint32_t pid, FdHandle directory, bool byId);
