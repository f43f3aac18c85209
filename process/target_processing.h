// Target processing: one target (a pid or a module-name pattern) turned into
// listing or killing, with the confirmation dialogue; the process line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "process/process_snapshot.h"

// userQuit: the user answered Q, or input ended, during a confirmation.
extern std::int32_t userQuit;

// processTarget: lists (listFlag nonzero) or kills the entries that pid
// (0: none) or pattern (none: none) selects, marking them; returns the pid
// of the last entry listed or killed, 0 if none.
std::int32_t processTarget(std::span<ProcessEntry> table, std::int32_t listFlag, std::int32_t pid,
                           std::optional<std::string_view> pattern);

// printProcessLine: "%5d:%s\n" (or "%04X:%s\n" under /X) to standard output
// for stream 1, to standard error otherwise.
void printProcessLine(int stream, const char* moduleName, std::int32_t pid);

// killProcess: DosKillProcess for that process alone; 0 when it was signalled.
std::uint32_t killProcess(std::int32_t pid);

// queryFullPath: 1 with the fully qualified form of path in buffer, 0 on failure.
int queryFullPath(const char* path, char* buffer, std::uint32_t size);
