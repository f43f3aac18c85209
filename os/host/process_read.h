// What the host platform reads of one process for the snapshot: its module
// name, made safe to print, what named it as the kernel gave it (so that a
// hold can tell two executables apart whose safe names are the same), and on
// request its parent id and start time.
#pragma once

#include <climits>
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

// Executable kinds: the first byte of ProcessInfo::executable.
inline constexpr char executableLink = 'L';      // the exe link's target follows
inline constexpr char executableShortName = 'S'; // the stat line's short name follows
inline constexpr char executableDeleted = 'D';   // the file's FileId in fileIdDigits hex
                                                 // digits, then a link that ends in
                                                 // deletedSuffix

// FileId: a file itself, whatever names it: the text of a link that ends in
// deletedSuffix names a deleted file or a live one really named so.
struct FileId {
  std::uint64_t device;
  std::uint64_t inode;
  bool operator==(const FileId&) const = default;
};

// fileIdDigits: a FileId as an executable text holds it.
inline constexpr std::size_t fileIdDigits = 2 * 16;

// ProcessRoom: the room one read takes. A link too long for a module name
// is still read whole, so that a hold compares all of it.
struct ProcessRoom {
  char name[PATH_MAX + deletedSuffix.size() + 1];
  char executable[1 + fileIdDigits + sizeof name];
  StatText stat;
};

// ProcessInfo: what a read found; the texts point into the room.
struct ProcessInfo {
  std::string_view moduleName; // made safe to print
  std::string_view executable; // a kind byte and the bytes as the kernel gave them
  std::uint32_t parentPid = 0; // 0 unless asked for
  std::uint64_t startTime = 0; // clock ticks since boot; 0 unless asked for
};

// The code page is looked up only for a name that is not printable ASCII.
// moduleFromExeLink: the module name an exe link's target gives, made safe
// in place: the deleted suffix dropped when the executable has no name left
// (noNameLeft), and none when the path has 260 bytes or more.
std::optional<std::string_view> moduleFromExeLink(std::span<char> link, bool noNameLeft,
                                                  CodePageOnDemand& charset);

// moduleFromShortName: the module name a short name gives, copied into out
// (which holds at least CCHMAXPATH bytes) and made safe there.
std::string_view moduleFromShortName(std::string_view shortName, std::span<char> out,
                                     CodePageOnDemand& charset);

// endsWithDeletedSuffix: the link's text cannot tell a deleted file from a
// live one named so.
bool endsWithDeletedSuffix(std::string_view link);

// executableOfLink, executableOfDeleted, executableOfShortName: the
// executable text of a link's target (with the file it names where the text
// cannot tell) or of a short name, in room.executable.
std::string_view executableOfLink(std::string_view link, ProcessRoom& room);
std::string_view executableOfDeleted(std::string_view link, const FileId& file, ProcessRoom& room);
std::string_view executableOfShortName(std::string_view shortName, ProcessRoom& room);

// fileIdOf: the FileId an executable text of executableDeleted holds.
FileId fileIdOf(std::string_view executable);

// linkOfExecutable: the link text an executable text of executableLink or
// executableDeleted holds.
std::string_view linkOfExecutable(std::string_view executable);

// readProcessInfo: the process's module name (the exe link, or the short
// name where the link cannot be read or does not fit, its whole link then
// kept as its executable) and, with wantStat,
// its parent id and start time. dir is /proc, pid the process's id.
// The stat line is read on dir's own mount. NO_ERROR, info filled in;
// ERROR_INVALID_PROCID when there is no such process, it ended while it was
// read, or a file is mounted over its stat line; ERROR_TOO_MANY_OPEN_FILES or
// ERROR_NOT_ENOUGH_MEMORY when this run ran short of descriptors or memory.
APIRET readProcessInfo(int dir, std::uint32_t pid, bool wantStat, CodePageOnDemand& charset,
                       ProcessRoom& room, ProcessInfo& info);

// readNamedProcess: readProcessInfo for the process with the id, read
// through its own directory below procDir, opened once, so that every read
// is of that one process; and inode, that directory's inode number, which
// is the one the listing of /proc gives its entry. ERROR_INVALID_PROCID
// also for the id of a thread that does not lead its thread group (/proc
// opens a directory for any thread, never listed) and for a directory that
// cannot be read, as a pass over the listing leaves such a process out.
APIRET readNamedProcess(int procDir, std::uint32_t pid, bool wantStat, CodePageOnDemand& charset,
                        ProcessRoom& room, ProcessInfo& info, std::uint64_t& inode);
