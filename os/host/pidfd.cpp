/*
 * Signals by raw system call, leaving errno for the caller.
 */
#include "os/host/pidfd.h"

#include <sys/syscall.h>
#include <unistd.h>

int signalPidfd(int pidfd, int signal) {
  // With a null siginfo the kernel fills it in as for kill().
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}
