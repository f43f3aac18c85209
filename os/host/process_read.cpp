#include "os/host/process_read.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/host/fd_handle.h"
#include "os/host/host_errors.h"
#include "os/host/path_notation.h"

namespace {

std::string_view kindAndBytes(char kind, std::string_view bytes, ProcessRoom& room,
                              std::size_t skip = 0) {
  const std::size_t length = std::min(bytes.size(), sizeof room.executable - 1 - skip);
  room.executable[0] = kind;
  std::memcpy(room.executable + 1 + skip, bytes.data(), length);
  return {room.executable, 1 + skip + length};
}

// shortOfRoom: the failure is this run's want of descriptors or memory,
// which must not pass for a process that is gone.
bool shortOfRoom(APIRET rc) {
  return rc == ERROR_TOO_MANY_OPEN_FILES || rc == ERROR_NOT_ENOUGH_MEMORY;
}

// leadsThreadGroup: the directory's status file names its own id as the
// thread group's; NO_ERROR, ERROR_INVALID_PROCID for another thread of a
// process, a file that cannot be read or one mounted over it, or the run's
// want of room.
APIRET leadsThreadGroup(int directory, std::uint32_t pid, StatText& text) {
  const FdHandle file{openOnMount(directory, "status", O_RDONLY)};
  if (!file.valid()) {
    const APIRET rc = apiretFromErrno(errno);
    return shortOfRoom(rc) ? rc : ERROR_INVALID_PROCID;
  }
  // The Tgid line comes fourth, well within one read; the name before it
  // has its line feeds escaped, so no line of its own can forge it.
  const ssize_t length = ::read(file.get(), text.data(), text.size());
  if (length <= 0)
    return length < 0 && errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PROCID;
  const std::string_view status{text.data(), static_cast<std::size_t>(length)};
  constexpr std::string_view tag = "\nTgid:";
  std::size_t at = status.find(tag);
  if (at == std::string_view::npos)
    return ERROR_INVALID_PROCID;
  at = status.find_first_not_of(" \t", at + tag.size());
  std::uint32_t group = 0;
  if (at == std::string_view::npos ||
      std::from_chars(status.data() + at, status.data() + status.size(), group).ec != std::errc{})
    return ERROR_INVALID_PROCID;
  return group == pid ? NO_ERROR : ERROR_INVALID_PROCID;
}

} // namespace

bool endsWithDeletedSuffix(std::string_view link) {
  return link.size() >= deletedSuffix.size() &&
         link.substr(link.size() - deletedSuffix.size()) == deletedSuffix;
}

std::optional<std::string_view> moduleFromExeLink(std::span<char> link, bool noNameLeft,
                                                  CodePageOnDemand& charset) {
  std::size_t length = link.size();
  if (noNameLeft && endsWithDeletedSuffix({link.data(), length}))
    length -= deletedSuffix.size();
  if (length >= CCHMAXPATH)
    return std::nullopt;
  if (!toModulePathNotation(link.first(length)))
    toSafeText(link.first(length), codePageOf(charset));
  return std::string_view{link.data(), length};
}

std::string_view moduleFromShortName(std::string_view shortName, std::span<char> out,
                                     CodePageOnDemand& charset) {
  const std::size_t length =
      std::min(shortName.size(), std::min<std::size_t>(out.size(), CCHMAXPATH) - 1);
  std::copy_n(shortName.data(), length, out.data());
  const std::span<char> name = out.first(length);
  // Printable ASCII is the same in every code page (no host code page has a
  // lead byte below 80): of toSafeShortName only the backslash rule acts.
  if (isPrintableAscii({name.data(), name.size()}))
    std::replace(name.begin(), name.end(), '\\', '?');
  else
    toSafeShortName(name, codePageOf(charset));
  return {out.data(), length};
}

std::string_view executableOfLink(std::string_view link, ProcessRoom& room) {
  return kindAndBytes(executableLink, link, room);
}

std::string_view executableOfDeleted(std::string_view link, const FileId& file, ProcessRoom& room) {
  // In hexadecimal digits: the names are kept NUL-terminated.
  char* digits = room.executable + 1;
  for (const std::uint64_t number : {file.device, file.inode})
    for (int shift = 60; shift >= 0; shift -= 4)
      *digits++ = "0123456789abcdef"[(number >> shift) & 0xF];
  return kindAndBytes(executableDeleted, link, room, fileIdDigits);
}

std::string_view executableOfShortName(std::string_view shortName, ProcessRoom& room) {
  return kindAndBytes(executableShortName, shortName, room);
}

FileId fileIdOf(std::string_view executable) {
  FileId file{0, 0};
  if (executable.size() < 1 + fileIdDigits)
    return file;
  const char* at = executable.data() + 1;
  for (std::uint64_t* number : {&file.device, &file.inode}) {
    std::from_chars(at, at + fileIdDigits / 2, *number, 16);
    at += fileIdDigits / 2;
  }
  return file;
}

std::string_view linkOfExecutable(std::string_view executable) {
  const std::size_t skip =
      !executable.empty() && executable[0] == executableDeleted ? 1 + fileIdDigits : 1;
  return executable.substr(std::min(skip, executable.size()));
}

APIRET readProcessInfo(int dir, std::uint32_t pid, bool wantStat, CodePageOnDemand& charset,
                       ProcessRoom& room, ProcessInfo& info) {
  const ProcPath exe = procPath(pid, "exe");
  std::optional<std::string_view> module;
  std::size_t length = 0;
  const APIRET linkRc = readLinkText(dir, exe, room.name, length);
  bool linkRead = false;
  if (linkRc == NO_ERROR) {
    const std::string_view target{room.name, length};
    linkRead = true;
    // Kept before the name is made safe in place: two targets may read alike.
    // Where the text cannot tell a deleted file from a live one named so,
    // the file itself is kept too; the same call tells whether it has a
    // name left, so that its suffix is the kernel's.
    // A file that cannot be had keeps no FileId (0, 0), which no file has:
    // such a process is never held.
    bool noNameLeft = false;
    if (endsWithDeletedSuffix(target)) {
      struct stat file {};
      FileId id{0, 0};
      if (::fstatat(dir, exe.c_str(), &file, 0) == 0) {
        id = {file.st_dev, file.st_ino};
        noNameLeft = file.st_nlink == 0;
      }
      info.executable = executableOfDeleted(target, id, room);
    } else {
      info.executable = executableOfLink(target, room);
    }
    module = moduleFromExeLink({room.name, length}, noNameLeft, charset);
  } else if (linkRc == ERROR_NOT_ENOUGH_MEMORY) {
    return linkRc;
  }
  // A kernel thread, a zombie or another user's process has no readable
  // link, and a long path does not fit: the stat line's short name names it.
  info.parentPid = 0;
  info.startTime = 0;
  if (!module || wantStat) {
    // On /proc's own mount, as the hold reads it: a file mounted over the
    // stat line forges no short name and no parent, at the cost of the same
    // one open.
    ProcStat stat{};
    if (const APIRET rc = readProcStat(dir, procPath(pid, "stat"), room.stat, stat); rc != NO_ERROR)
      return rc;
    info.parentPid = stat.parentPid;
    info.startTime = stat.startTime.value_or(0);
    if (!module) {
      if (!linkRead)
        info.executable = executableOfShortName(stat.shortName, room);
      module = moduleFromShortName(stat.shortName, room.name, charset);
    }
  }
  info.moduleName = *module;
  return NO_ERROR;
}

APIRET readNamedProcess(int procDir, std::uint32_t pid, bool wantStat, CodePageOnDemand& charset,
                        ProcessRoom& room, ProcessInfo& info, std::uint64_t& inode) {
  FdHandle directory;
  if (const APIRET rc = openProcessDirectory(procDir, pid, directory); rc != NO_ERROR)
    return shortOfRoom(rc) ? rc : ERROR_INVALID_PROCID;
  struct stat opened {};
  if (::fstat(directory.get(), &opened) != 0)
    return errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PROCID;
  if (const APIRET rc = leadsThreadGroup(directory.get(), pid, room.stat); rc != NO_ERROR)
    return rc;
  inode = opened.st_ino;
  return readProcessInfo(directory.get(), 0, wantStat, charset, room, info);
}
