/*
 * Maps the errno of a failed write to an OS/2 code, defaulting to ERROR_WRITE_FAULT.
 */
#include "os/output_error.h"

#include <cerrno>

APIRET outputErrorCode(int error) {
  switch (error) {
  case ENOSPC:
    return ERROR_DISK_FULL;
  case EPIPE:
    return ERROR_BROKEN_PIPE;
  case EBADF:
    return ERROR_INVALID_HANDLE;
  default:
    return ERROR_WRITE_FAULT;
  }
}
