#include "os/host/proc_signal.h"

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

#include "os/host/host_errors.h"

APIRET signalProcessDirectory(int directory, int signal) {
  // pidfd_send_signal takes a /proc/PID directory as well as a pidfd.
  if (::syscall(SYS_pidfd_send_signal, directory, signal, nullptr, 0) == 0)
    return NO_ERROR;
  // EINVAL: a process outside this process's pid namespace.
  if (errno == EINVAL || errno == EPERM)
    return ERROR_ACCESS_DENIED;
  return apiretFromErrno(errno);
}
