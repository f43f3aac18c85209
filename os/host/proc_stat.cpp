#include "os/host/proc_stat.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <unistd.h>

#include "os/host/fd_handle.h"

namespace {

// Fields of the stat line, numbered as proc(5) numbers them.
enum StatField : int { StatState = 3, StatParentPid = 4, StatStartTime = 22 };

template <typename Number> bool parseNumber(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

// ProcPath: "PID/NAME", relative to /proc.
struct ProcPath {
  std::array<char, 32> text;
};

ProcPath procPath(std::uint32_t pid, std::string_view name) {
  ProcPath path{};
  char* end = std::to_chars(path.text.data(), path.text.data() + 11, pid).ptr;
  *end++ = '/';
  for (char c : name)
    *end++ = c;
  *end = '\0';
  return path;
}

} // namespace

std::optional<ProcStat> parseProcStat(std::string_view line) {
  // comm may hold blanks and ')' itself; nothing after it holds a ')'.
  const std::size_t open = line.find('(');
  const std::size_t close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return std::nullopt;
  ProcStat stat{line.substr(open + 1, close - open - 1), 0, 0};
  std::string_view rest = line.substr(close + 1);
  bool haveParent = false;
  for (int field = StatState; field <= StatStartTime; ++field) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos)
      return std::nullopt;
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
    const std::string_view value = rest.substr(0, end);
    rest.remove_prefix(end);
    if (field == StatParentPid)
      haveParent = parseNumber(value, stat.parentPid);
    else if (field == StatStartTime && !parseNumber(value, stat.startTime))
      return std::nullopt;
  }
  if (!haveParent)
    return std::nullopt;
  return stat;
}

std::optional<std::uint32_t> parseProcessId(std::string_view name) {
  std::uint32_t pid = 0;
  if (name.empty() || name[0] < '1' || name[0] > '9' || !parseNumber(name, pid))
    return std::nullopt;
  return pid;
}

namespace {

// readStatFile: the stat line of the file at path below dir.
std::optional<ProcStat> readStatFile(int dir, const char* path, StatText& text) {
  const FdHandle file{::openat(dir, path, O_RDONLY | O_CLOEXEC)};
  if (!file.valid())
    return std::nullopt;
  // The kernel hands over the whole line in one read.
  const ssize_t length = ::read(file.get(), text.data(), text.size());
  if (length <= 0)
    return std::nullopt;
  return parseProcStat({text.data(), static_cast<std::size_t>(length)});
}

} // namespace

std::optional<ProcStat> readProcStat(int procDir, std::uint32_t pid, StatText& text) {
  return readStatFile(procDir, procPath(pid, "stat").text.data(), text);
}

std::optional<ProcStat> readOwnProcStat(int processDir, StatText& text) {
  return readStatFile(processDir, "stat", text);
}

FdHandle openProcessDirectory(int procDir, std::uint32_t pid) {
  const ProcPath path = procPath(pid, "");
  return FdHandle{::openat(procDir, path.text.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
}

bool procIsOwnNamespace(int procDir) {
  const FdHandle file{::openat(procDir, "self/status", O_RDONLY | O_CLOEXEC)};
  if (!file.valid())
    return false; // this process is not even seen there
  std::array<char, 4096> text;
  const ssize_t length = ::read(file.get(), text.data(), text.size());
  if (length <= 0)
    return false;
  const std::string_view status{text.data(), static_cast<std::size_t>(length)};
  // One id per namespace from the one /proc belongs to down to this
  // process's own: a single id means they are the same.
  constexpr std::string_view key = "\nNSpid:\t";
  const std::size_t at = status.find(key);
  if (at == std::string_view::npos)
    return false;
  std::string_view ids = status.substr(at + key.size());
  ids = ids.substr(0, ids.find('\n'));
  std::uint32_t id = 0;
  return parseNumber(ids, id) && id == static_cast<std::uint32_t>(::getpid());
}

std::optional<std::size_t> readExeLink(int procDir, std::uint32_t pid, std::span<char> buffer) {
  const ProcPath path = procPath(pid, "exe");
  const ssize_t length = ::readlinkat(procDir, path.text.data(), buffer.data(), buffer.size());
  // readlink cuts a long target silently: a full buffer means it did not fit.
  if (length < 0 || static_cast<std::size_t>(length) >= buffer.size())
    return std::nullopt;
  return static_cast<std::size_t>(length);
}
