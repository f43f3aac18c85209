#include "os/host/process_read.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "os/host/path_notation.h"

namespace {

bool endsWithDeletedSuffix(std::string_view link) {
  return link.size() >= deletedSuffix.size() &&
         link.substr(link.size() - deletedSuffix.size()) == deletedSuffix;
}

// noNameLeft: the executable behind the link has no name in the file system
// any more, so its suffix is the kernel's and not part of a file name.
bool noNameLeft(int dir, const ProcPath& exe) {
  struct stat file {};
  return ::fstatat(dir, exe.c_str(), &file, 0) == 0 && file.st_nlink == 0;
}

std::string_view kindAndBytes(char kind, std::string_view bytes, ProcessRoom& room) {
  const std::size_t length = std::min(bytes.size(), sizeof room.executable - 1);
  room.executable[0] = kind;
  std::memcpy(room.executable + 1, bytes.data(), length);
  return {room.executable, 1 + length};
}

} // namespace

std::optional<std::string_view> moduleFromExeLink(std::span<char> link, bool noNameLeft,
                                                  const CodePageInfo& charset) {
  std::size_t length = link.size();
  if (noNameLeft && endsWithDeletedSuffix({link.data(), length}))
    length -= deletedSuffix.size();
  if (length >= CCHMAXPATH)
    return std::nullopt;
  toSafeModulePath(link.first(length), charset);
  return std::string_view{link.data(), length};
}

std::string_view moduleFromShortName(std::string_view shortName, std::span<char> out,
                                     const CodePageInfo& charset) {
  const std::size_t length =
      std::min(shortName.size(), std::min<std::size_t>(out.size(), CCHMAXPATH) - 1);
  std::copy_n(shortName.data(), length, out.data());
  toSafeShortName(out.first(length), charset);
  return {out.data(), length};
}

std::string_view executableOfLink(std::string_view link, ProcessRoom& room) {
  return kindAndBytes(executableLink, link, room);
}

std::string_view executableOfShortName(std::string_view shortName, ProcessRoom& room) {
  return kindAndBytes(executableShortName, shortName, room);
}

APIRET readProcessInfo(int dir, std::uint32_t pid, bool wantStat, const CodePageInfo& charset,
                       ProcessRoom& room, ProcessInfo& info) {
  const ProcPath exe = procPath(pid, "exe");
  std::optional<std::string_view> module;
  std::size_t length = 0;
  const APIRET linkRc = readLinkText(dir, exe, room.name, length);
  if (linkRc == NO_ERROR) {
    const std::string_view target{room.name, length};
    // Kept before the name is made safe in place: two targets may read alike.
    info.executable = executableOfLink(target, room);
    module = moduleFromExeLink({room.name, length},
                               endsWithDeletedSuffix(target) && noNameLeft(dir, exe), charset);
  } else if (linkRc == ERROR_NOT_ENOUGH_MEMORY) {
    return linkRc;
  }
  // A kernel thread, a zombie or another user's process has no readable
  // link, and a long path does not fit: the stat line's short name names it.
  info.parentPid = 0;
  info.startTime = 0;
  if (!module || wantStat) {
    ProcStat stat{};
    if (const APIRET rc = readProcStat(dir, procPath(pid, "stat"), room.stat, stat); rc != NO_ERROR)
      return rc;
    info.parentPid = stat.parentPid;
    info.startTime = stat.startTime.value_or(0);
    if (!module) {
      info.executable = executableOfShortName(stat.shortName, room);
      module = moduleFromShortName(stat.shortName, room.name, charset);
    }
  }
  info.moduleName = *module;
  return NO_ERROR;
}
