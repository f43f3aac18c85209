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

// keepSignalled: keeps the process just signalled through directory (its
// held /proc directory), when keeping is asked for; the descriptor is taken
// either way.
void keepSignalled(std::uint32_t pid, FdHandle directory);
