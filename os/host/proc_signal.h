// Signals through an open /proc/PID directory, which stays with its process,
// so no later process given the same id is reached.
#pragma once

#include "os/os2.h"

// signalProcessDirectory: sends the signal to the process whose /proc
// directory the descriptor holds. NO_ERROR; ERROR_INVALID_PROCID once that
// process has been reaped; ERROR_ACCESS_DENIED when it may not be signalled,
// also when it lives outside the caller's pid namespace, where the kernel
// lets no signal reach it; else the code of the errno.
APIRET signalProcessDirectory(int directory, int signal);
