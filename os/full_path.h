// The two ends of DosQueryPathInfo with FIL_QUERYFULLNAME that both
// platforms share: which calls are refused before a path is qualified, and
// how the qualified path reaches the caller's buffer.
#pragma once

#include <cstdint>
#include <string_view>

#include "os/os2.h"

// checkFullPathQuery: ERROR_INVALID_PARAMETER for another level or a null
// argument, ERROR_PATH_NOT_FOUND for an empty path, else NO_ERROR.
APIRET checkFullPathQuery(const char* path, std::uint32_t infoLevel, const void* buffer);

// copyFullPath: the qualified path, NUL-terminated, into buffer.
// ERROR_FILENAME_EXCED_RANGE for a path of CCHMAXPATH bytes or more,
// ERROR_BUFFER_OVERFLOW when it and its terminator do not fit size (the
// buffer untouched either way), else NO_ERROR.
APIRET copyFullPath(std::string_view fullPath, void* buffer, std::uint32_t size);
