// Signals through a process descriptor: a pidfd or an open /proc/PID, which
// stays with its process, so no later process given the same id is reached.
#pragma once

// signalPidfd: sends the signal to the descriptor's process; 0, or -1 with
// errno set (ESRCH once that process has been reaped, EINVAL for a process
// outside the caller's pid namespace).
int signalPidfd(int pidfd, int signal);
