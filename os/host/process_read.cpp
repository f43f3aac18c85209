#include "os/host/process_read.h"

#include <algorithm>
#include <cerrno>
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

} // namespace

std::optional<std::string_view> moduleFromExeLink(std::span<char> link, bool noNameLeft) {
  std::size_t length = link.size();
  if (noNameLeft && endsWithDeletedSuffix({link.data(), length}))
    length -= deletedSuffix.size();
  if (length >= CCHMAXPATH)
    return std::nullopt;
  toSafeModulePath(link.first(length));
  return std::string_view{link.data(), length};
}

std::string_view moduleFromShortName(std::string_view shortName, std::span<char> out,
                                     std::span<const LeadByteRange> leadRanges) {
  const std::size_t length =
      std::min(shortName.size(), std::min<std::size_t>(out.size(), CCHMAXPATH) - 1);
  std::copy_n(shortName.data(), length, out.data());
  toSafeShortName(out.first(length), leadRanges);
  return {out.data(), length};
}

ProcessRead readProcessInfo(int dir, std::uint32_t pid, bool wantParent,
                            std::span<const LeadByteRange> leadRanges, ProcessRoom& room,
                            ProcessInfo& info) {
  const ProcPath exe = procPath(pid, "exe");
  std::optional<std::string_view> module;
  if (const std::optional<std::size_t> length = readLinkText(dir, exe, room.name)) {
    const std::span<char> link{room.name, *length};
    module = moduleFromExeLink(link,
                               endsWithDeletedSuffix({room.name, *length}) && noNameLeft(dir, exe));
  } else if (errno == ENOMEM) {
    return ProcessRead::Failed;
  }
  // A kernel thread, a zombie or another user's process has no readable
  // link, and a long path does not fit: the stat line's short name names it.
  info.parentPid = 0;
  if (!module || wantParent) {
    errno = 0;
    const std::optional<ProcStat> stat = readProcStat(dir, procPath(pid, "stat"), room.stat);
    if (!stat)
      return errno == EMFILE || errno == ENFILE || errno == ENOMEM ? ProcessRead::Failed
                                                                   : ProcessRead::Gone;
    info.parentPid = stat->parentPid;
    if (!module)
      module = moduleFromShortName(stat->shortName, room.name, leadRanges);
  }
  info.moduleName = *module;
  return ProcessRead::Read;
}
