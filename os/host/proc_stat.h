// The per-process files of /proc the host platform reads: the stat line, the
// exe link and a process's own directory, each reached relative to an open
// directory (/proc itself, or one process's /proc/PID) so that a read costs
// no lookup of /proc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "os/host/fd_handle.h"
#include "os/os2.h"

// ProcStat: the fields of /proc/PID/stat the host platform uses.
struct ProcStat {
  std::uint32_t pid;                      // field 1: the process's id, or a thread's
  std::string_view shortName;             // comm, without its parentheses; points into the line
  char state;                             // field 3: R, S, ..., Z for a zombie, X for dead
  std::uint32_t parentPid;                // field 4
  std::optional<std::uint64_t> startTime; // field 22, clock ticks since boot; none when cut
};

// StatText: room for one stat line; the kernel writes well under 1 KiB.
using StatText = std::array<char, 4096>;

// ProcPath: "PID/NAME" below /proc, or "NAME" below a process's own
// directory when the pid is 0.
struct ProcPath {
  std::array<char, 32> text;
  const char* c_str() const { return text.data(); }
};
ProcPath procPath(std::uint32_t pid, std::string_view name);

// parseProcStat: the fields of one stat line; none when it is malformed.
std::optional<ProcStat> parseProcStat(std::string_view line);

// parseProcessId: the id a /proc entry name stands for; none when the name is
// not a process directory's (not all digits, 0, or above 32 bits).
std::optional<std::uint32_t> parseProcessId(std::string_view name);

// readProcStat: reads the stat file at path below dir into text (open, read,
// close) and its fields into stat; a file mounted over the one below dir is
// refused (ERROR_INVALID_PROCID). NO_ERROR; ERROR_TOO_MANY_OPEN_FILES or
// ERROR_NOT_ENOUGH_MEMORY when this run ran short of descriptors or memory;
// ERROR_INVALID_PROCID otherwise: the process is gone, or its line cannot be
// read or is malformed.
APIRET readProcStat(int dir, const ProcPath& path, StatText& text, ProcStat& stat);

// readLinkText: the target of the link at path below dir, in buffer (one
// readlinkat), and its length. NO_ERROR; ERROR_FILENAME_EXCED_RANGE when the
// target fills the buffer, which may mean it was cut; else the code of the
// errno (ERROR_NOT_ENOUGH_MEMORY when the kernel ran short).
APIRET readLinkText(int dir, const ProcPath& path, std::span<char> buffer, std::size_t& length);

// openOnMount: name below dir, opened without crossing into another mount
// (a file or directory mounted over one of /proc's), or -1 with errno set;
// EXDEV for a mount crossed.
int openOnMount(int dir, const char* name, std::uint64_t flags);

// openExeLink: the exe link below a process directory, as a link of its own
// (O_PATH), refused when something is mounted over it: reading the link
// through it (readLinkText with an empty path) always reads /proc's link of
// that process. NO_ERROR; ERROR_INVALID_PROCID when there is none or it is
// mounted over; else the code of the errno.
APIRET openExeLink(int directory, FdHandle& link);

// currentBootTick: the clock tick since boot that is running now, in the
// units of the stat line's start time.
std::uint64_t currentBootTick();

// openProcessDirectory: /proc/PID below procDir, open, into directory, on
// procDir's own mount. NO_ERROR; ERROR_INVALID_PROCID when there is no such
// process, or a directory is mounted over it; else the code of the errno.
APIRET openProcessDirectory(int procDir, std::uint32_t pid, FdHandle& directory);
