#include "os/host/proc_signal.h"

#include <sys/syscall.h>
#include <unistd.h>

int signalProcessDirectory(int directory, int signal) {
  // pidfd_send_signal takes a /proc/PID directory as well as a pidfd.
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, directory, signal, nullptr, 0));
}
