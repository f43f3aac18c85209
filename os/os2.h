// The OS/2 control-program and national-language-support calls quelp uses,
// declared from what their callers need. Two platforms implement them: the
// host (the running Linux system) and the simulated system of the tests.
#pragma once

#include <cstdint>

using APIRET = std::uint32_t;

inline constexpr APIRET NO_ERROR = 0;
inline constexpr APIRET ERROR_ACCESS_DENIED = 5;
inline constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr APIRET ERROR_INVALID_PARAMETER = 87;
inline constexpr APIRET ERROR_BUFFER_OVERFLOW = 111;
inline constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
inline constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
inline constexpr APIRET ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr APIRET ERROR_INVALID_PROCID = 303;

inline constexpr std::uint32_t DKP_PROCESS = 1;       // DosKillProcess: that process alone
inline constexpr std::uint32_t FIL_QUERYFULLNAME = 5; // DosQueryPathInfo: fully qualified name
inline constexpr std::uint32_t CCHMAXPATH = 260;      // path buffers, terminator included

struct COUNTRYCODE {
  std::uint32_t country;  // 0: the default country
  std::uint32_t codepage; // 0: the current process code page
};

// DosQProcStatus: fills `buffer` with the process-status records (layout in
// os/status_buffer.h). Returns ERROR_BUFFER_OVERFLOW when the records did not
// all fit: the buffer then holds the whole records that fit and an end record.
APIRET DosQProcStatus(void* buffer, std::uint32_t size);

// DosQueryModuleName: the fully qualified path of a module, NUL-terminated.
APIRET DosQueryModuleName(std::uint32_t moduleHandle, std::uint32_t size, char* buffer);

// DosKillProcess: terminates the process of the latest snapshot with that id,
// and nothing else (0 signalled, 303 gone or reused, 5 not permitted).
APIRET DosKillProcess(std::uint32_t action, std::uint32_t pid);

// DosQueryPathInfo with FIL_QUERYFULLNAME: the fully qualified form of a path.
APIRET DosQueryPathInfo(const char* path, std::uint32_t infoLevel, void* buffer,
                        std::uint32_t size);

// DosQueryCp: the process code pages; the first entry is the current one,
// and count receives the bytes of the list that were filled.
APIRET DosQueryCp(std::uint32_t size, std::uint32_t* codePages, std::uint32_t* count);

// DosQueryDBCSEnv: the lead-byte ranges of the code page, pairs ended by 0 0.
APIRET DosQueryDBCSEnv(std::uint32_t size, const COUNTRYCODE* country, char* buffer);
