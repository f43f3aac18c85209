// The per-process files of /proc the host platform reads: the stat line, the
// exe link and a process's own directory, each reached relative to an open
// /proc so that a read costs no lookup of /proc itself; and whether /proc
// gives the ids of this process's own pid namespace.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "os/host/fd_handle.h"

// ProcStat: the fields of /proc/PID/stat the host platform uses.
struct ProcStat {
  std::string_view shortName; // comm, without its parentheses; points into the line
  std::uint32_t parentPid;    // field 4
  std::uint64_t startTime;    // field 22, clock ticks after boot
};

// StatText: room for one stat line; the kernel writes well under 1 KiB.
using StatText = std::array<char, 4096>;

// parseProcStat: the fields of one stat line; none when it is malformed.
std::optional<ProcStat> parseProcStat(std::string_view line);

// parseProcessId: the id a /proc entry name stands for; none when the name is
// not a process directory's (not all digits, 0, or above 32 bits).
std::optional<std::uint32_t> parseProcessId(std::string_view name);

// readProcStat: reads PID/stat below procDir into text (open, read, close);
// none when the process is gone or its line is malformed.
std::optional<ProcStat> readProcStat(int procDir, std::uint32_t pid, StatText& text);

// readOwnProcStat: the same for the stat line below an open /proc/PID, which
// stays with its process: none once that process is gone.
std::optional<ProcStat> readOwnProcStat(int processDir, StatText& text);

// openProcessDirectory: /proc/PID below procDir, open; invalid with errno set.
FdHandle openProcessDirectory(int procDir, std::uint32_t pid);

// procIsOwnNamespace: the processes below procDir have the ids this process
// uses (their pid namespace is its own), as the NSpid line of self/status
// tells: one id, this process's.
bool procIsOwnNamespace(int procDir);

// readExeLink: reads the target of PID/exe below procDir into buffer (one
// readlinkat); its length, or none when the link cannot be read or the
// target does not fit with room to spare for a terminator.
std::optional<std::size_t> readExeLink(int procDir, std::uint32_t pid, std::span<char> buffer);
