// Signals through an open /proc/PID directory, which stays with its process,
// so no later process given the same id is reached.
#pragma once

// signalProcessDirectory: sends the signal to the process whose /proc
// directory the descriptor holds; 0, or -1 with errno set (ESRCH once that
// process has been reaped, EINVAL for a process outside the caller's pid
// namespace).
int signalProcessDirectory(int directory, int signal);
