// The OS/2 code of a failed write to an output stream, the same on both
// platforms, whose streams are the C library's.
#pragma once

#include "os/os2.h"

inline constexpr APIRET ERROR_WRITE_FAULT = 29;
inline constexpr APIRET ERROR_BROKEN_PIPE = 109;
inline constexpr APIRET ERROR_DISK_FULL = 112;

// outputErrorCode: the code for the errno of a failed write: 112 a full
// disk, 109 a pipe without reader, 6 a descriptor that is not open, else 29.
APIRET outputErrorCode(int error);
