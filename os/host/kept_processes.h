// The processes a run signalled and waits for, each pinned: a pidfd proven
// to name the held process, or, where no pidfd can be had, the held /proc
// directory itself. DosKillProcess hands them over; the waiting calls of
// os/os2.h (PortKeepKilled and those after it) answer from them.
#pragma once

#include <cstdint>

#include "os/host/fd_handle.h"
#include "os/os2.h"

// roomToKeep: NO_ERROR when nothing is kept, or there is room to keep one
// more process; ERROR_NOT_ENOUGH_MEMORY otherwise, before any signal.
APIRET roomToKeep();

// keepingSignalled: PortKeepKilled asked for the processes signalled to be
// kept.
bool keepingSignalled();

// keepSignalled: keeps the process just signalled through directory (its
// held /proc directory), when keeping is asked for; the descriptor is taken
// either way. pid is as the held directory's /proc numbers it; byId: that
// /proc numbers processes as this process's pid namespace does, so that a
// pidfd may be opened by the id (else the directory itself is kept).
void keepSignalled(std::uint32_t pid, FdHandle directory, bool byId);
