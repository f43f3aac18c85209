// What the host platform reads of one process, the same way for the
// snapshot (below /proc) and for a hold (below the process's own /proc/PID):
// its module name, made safe to print, and on request its parent id.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "os/host/code_page.h"
#include "os/host/proc_stat.h"
#include "os/os2.h"

// deletedSuffix: what the kernel appends to the exe link of a process whose
// executable was removed or replaced.
inline constexpr std::string_view deletedSuffix = " (deleted)";

// ProcessRoom: the room one read takes.
struct ProcessRoom {
  char name[CCHMAXPATH + deletedSuffix.size()]; // a 259-byte path with the suffix fits
  StatText stat;
};

// ProcessInfo: what a read found; the name points into the room.
struct ProcessInfo {
  std::string_view moduleName;
  std::uint32_t parentPid = 0; // 0 unless asked for
};

enum class ProcessRead {
  Read,   // info filled in
  Gone,   // no such process, or it ended while it was read
  Failed, // this run ran out of descriptors or memory; errno tells which
};

// moduleFromExeLink: the module name an exe link's target gives, made safe
// in place: the deleted suffix dropped when the executable has no name left
// (noNameLeft), and none when the path has 260 bytes or more.
std::optional<std::string_view> moduleFromExeLink(std::span<char> link, bool noNameLeft);

// moduleFromShortName: the module name a short name gives, copied into out
// (which holds at least CCHMAXPATH bytes) and made safe there.
std::string_view moduleFromShortName(std::string_view shortName, std::span<char> out,
                                     std::span<const LeadByteRange> leadRanges);

// readProcessInfo: the process's module name (the exe link, or the short
// name where the link cannot be read or does not fit) and, with wantParent,
// its parent id. dir is /proc with the process's pid, or the process's own
// /proc/PID with pid 0.
ProcessRead readProcessInfo(int dir, std::uint32_t pid, bool wantParent,
                            std::span<const LeadByteRange> leadRanges, ProcessRoom& room,
                            ProcessInfo& info);
