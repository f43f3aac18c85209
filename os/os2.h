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

// DosKillProcess: terminates the held process with that id, and nothing else,
// and ends the hold: 0 signalled (for the caller's own process: nothing is
// sent and the caller runs on); 303 not held, or ended since it was held;
// 5 not permitted, or outside the caller's pid namespace.
APIRET DosKillProcess(std::uint32_t action, std::uint32_t pid);

// DosQueryPathInfo with FIL_QUERYFULLNAME: the fully qualified form of a path.
APIRET DosQueryPathInfo(const char* path, std::uint32_t infoLevel, void* buffer,
                        std::uint32_t size);

// DosQueryCp: the process code pages; the first entry is the current one,
// and count receives the bytes of the list that were filled.
APIRET DosQueryCp(std::uint32_t size, std::uint32_t* codePages, std::uint32_t* count);

// DosQueryDBCSEnv: the lead-byte ranges of the code page, pairs ended by 0 0.
APIRET DosQueryDBCSEnv(std::uint32_t size, const COUNTRYCODE* country, char* buffer);

// Calls of the port's own, beside the OS/2 ones.

inline constexpr std::uint32_t PSF_MODULES = 0x1; // PortSetStatusFields: module names only
inline constexpr std::uint32_t PSF_PARENTS = 0x2; // and parent ids

// PortSetStatusFields: what the following DosQProcStatus calls must fill in.
// Without PSF_PARENTS a platform may leave every parent id 0, and so read
// less of each process (the host reads no stat line for a process whose
// executable it can name).
APIRET PortSetStatusFields(std::uint32_t fields);

// PortHoldProcess: pins the process of the latest snapshot that has the id,
// while the id still names a process whose module name is moduleName; the
// next DosKillProcess of that id reaches that process or none, even if it
// ends and its id is given to another. One process is held at a time: a
// hold, a kill and PortReleaseProcess end the one before. 0 held; 303 gone,
// or the id now names a process with another module name.
APIRET PortHoldProcess(std::uint32_t pid, const char* moduleName);

// PortReleaseProcess: ends the hold, if any.
void PortReleaseProcess();
