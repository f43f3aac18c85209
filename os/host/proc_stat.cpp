#include "os/host/proc_stat.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "os/host/fd_handle.h"
#include "os/host/host_errors.h"

namespace {

// Fields of the stat line, numbered as proc(5) numbers them.
enum StatField : int { StatState = 3, StatParentPid = 4, StatStartTime = 22 };

template <typename Number> bool parseNumber(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

// statFailure: a stat line that could not be had counts as a process that
// is gone, unless this run ran short of descriptors or memory.
APIRET statFailure(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM ? apiretFromErrno(error)
                                                               : ERROR_INVALID_PROCID;
}

} // namespace

int openOnMount(int dir, const char* name, std::uint64_t flags) {
  open_how how{};
  how.flags = flags | O_CLOEXEC;
  how.resolve = RESOLVE_NO_XDEV;
  return static_cast<int>(::syscall(SYS_openat2, dir, name, &how, sizeof how));
}

ProcPath procPath(std::uint32_t pid, std::string_view name) {
  ProcPath path{};
  char* end = path.text.data();
  if (pid != 0) {
    end = std::to_chars(end, end + 11, pid).ptr;
    *end++ = '/';
  }
  // Callers name the few files of a process directory; cut what would not fit.
  const std::size_t room = static_cast<std::size_t>(path.text.data() + path.text.size() - 1 - end);
  for (const char c : name.substr(0, room))
    *end++ = c;
  *end = '\0';
  return path;
}

std::optional<ProcStat> parseProcStat(std::string_view line) {
  // comm may hold blanks, line feeds and ')' itself; nothing after it holds a ')'.
  const std::size_t open = line.find(" (");
  const std::size_t close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open + 1)
    return std::nullopt;
  ProcStat stat{0, line.substr(open + 2, close - open - 2), '\0', 0, std::nullopt};
  if (!parseNumber(line.substr(0, open), stat.pid))
    return std::nullopt;
  std::string_view rest = line.substr(close + 1);
  for (int field = StatState; field <= StatStartTime; ++field) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos || rest[start] == '\n') {
      // A line that ends before the start time still names the parent.
      if (field > StatParentPid)
        break;
      return std::nullopt;
    }
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
    const std::string_view value = rest.substr(0, end);
    rest.remove_prefix(end);
    if (field == StatState)
      stat.state = value[0];
    if (field == StatParentPid && !parseNumber(value, stat.parentPid))
      return std::nullopt;
    if (field == StatStartTime) {
      std::uint64_t ticks = 0;
      if (!parseNumber(value, ticks))
        return std::nullopt;
      stat.startTime = ticks;
    }
  }
  return stat;
}

std::optional<std::uint32_t> parseProcessId(std::string_view name) {
  std::uint32_t pid = 0;
  if (name.empty() || name[0] < '1' || name[0] > '9' || !parseNumber(name, pid))
    return std::nullopt;
  return pid;
}

APIRET readProcStat(int dir, const ProcPath& path, StatText& text, ProcStat& stat) {
  const FdHandle file{openOnMount(dir, path.c_str(), O_RDONLY)};
  if (!file.valid())
    return statFailure(errno);
  // The kernel hands over the whole line in one read.
  const ssize_t length = ::read(file.get(), text.data(), text.size());
  if (length < 0)
    return statFailure(errno);
  const std::optional<ProcStat> parsed =
      length == 0 ? std::nullopt : parseProcStat({text.data(), static_cast<std::size_t>(length)});
  if (!parsed)
    return ERROR_INVALID_PROCID;
  stat = *parsed;
  return NO_ERROR;
}

APIRET readLinkText(int dir, const ProcPath& path, std::span<char> buffer, std::size_t& length) {
  const ssize_t read = ::readlinkat(dir, path.c_str(), buffer.data(), buffer.size());
  if (read < 0)
    return apiretFromErrno(errno);
  // readlink cuts a long target silently: a full buffer means it may not fit.
  if (static_cast<std::size_t>(read) >= buffer.size())
    return ERROR_FILENAME_EXCED_RANGE;
  length = static_cast<std::size_t>(read);
  return NO_ERROR;
}

std::uint64_t currentBootTick() {
  // The kernel counts start times in USER_HZ ticks of the boot clock, which
  // sysconf reports as the clock tick (time namespaces shift both alike).
  const long clockTick = ::sysconf(_SC_CLK_TCK);
  const long hertz = clockTick > 0 ? clockTick : 100;
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * static_cast<std::uint64_t>(hertz) +
         static_cast<std::uint64_t>(now.tv_nsec) /
             (1000000000u / static_cast<std::uint64_t>(hertz));
}

APIRET openExeLink(int directory, FdHandle& link) {
  link = FdHandle{openOnMount(directory, "exe", O_PATH | O_NOFOLLOW)};
  if (link.valid())
    return NO_ERROR;
  return errno == ENOENT || errno == ESRCH || errno == EXDEV ? ERROR_INVALID_PROCID
                                                             : apiretFromErrno(errno);
}

APIRET openProcessDirectory(int procDir, std::uint32_t pid, FdHandle& directory) {
  directory = FdHandle{openOnMount(procDir, procPath(pid, "").c_str(), O_RDONLY | O_DIRECTORY)};
  if (directory.valid())
    return NO_ERROR;
  return errno == ENOENT || errno == ESRCH || errno == EXDEV ? ERROR_INVALID_PROCID
                                                             : apiretFromErrno(errno);
}
