/*
 * Translates errno values into OS/2 codes by a linear search of a small constant table.
 */
#include "os/host/host_errors.h"

#include <cerrno>

namespace {

struct ErrnoCode {
  int error;
  APIRET rc;
};

constexpr ErrnoCode errnoCodes[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ELOOP, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ESRCH, ERROR_INVALID_PROCID},
};

} // namespace

// Pass errno before another call can change it; 0 has no row either, so it also gives
// ERROR_GEN_FAILURE.
APIRET apiretFromErrno(int error) {
  for (const ErrnoCode& row : errnoCodes)
    if (row.error == error)
      return row.rc;
  return ERROR_GEN_FAILURE;
}
