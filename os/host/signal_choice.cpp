// PortQuerySignal, PortSetSignal, PortQueryHandler and PortQueryArguments on
// the host: the C library's signal names and real-time range, the caught
// signals of /proc/PID/status and the command line of /proc/PID/cmdline,
// each read through the held directory or one proven to be the snapshot's.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "os/host/code_page.h"
#include "os/host/fd_handle.h"
#include "os/host/host_errors.h"
#include "os/host/path_notation.h"
#include "os/host/port_state.h"
#include "os/host/proc_stat.h"
#include "os/host/snapshot_state.h"
#include "os/os2.h"
#include "os/signal_names.h"

namespace {

// realTimeNow: SIGRTMIN and SIGRTMAX are calls: the C library keeps the
// first real-time signals for itself, and says which at run time.
RealTimeRange realTimeNow() {
  return {static_cast<std::uint32_t>(SIGRTMIN), static_cast<std::uint32_t>(SIGRTMAX)};
}

// readSmallFile: up to size bytes of name below directory, on its mount;
// the length read, or -1 with errno set.
ssize_t readSmallFile(int directory, const char* name, char* buffer, std::size_t size) {
  const FdHandle file{openOnMount(directory, name, O_RDONLY)};
  if (!file.valid())
    return -1;
  std::size_t length = 0;
  while (length < size) {
    const ssize_t got = ::read(file.get(), buffer + length, size - length);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return -1;
    if (got == 0)
      break;
    length += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(length);
}

// caughtSignals: the SigCgt mask of a status line; false when it is none.
bool caughtSignals(std::string_view line, std::uint64_t& mask) {
  constexpr std::string_view tag = "SigCgt:";
  if (!line.starts_with(tag))
    return false;
  std::size_t i = tag.size();
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
    ++i;
  mask = 0;
  std::size_t digits = 0;
  for (; i < line.size(); ++i, ++digits) {
    const char c = line[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0 || digits == 16)
      return false;
    mask = mask << 4 | static_cast<std::uint64_t>(digit);
  }
  return digits != 0;
}

// endedByState: the line is the State line of a process that has ended
// (a zombie, or dead), whose masks say nothing of what it would do.
bool endedByState(std::string_view line) {
  constexpr std::string_view tag = "State:";
  if (!line.starts_with(tag))
    return false;
  const std::size_t at = line.find_first_not_of(" \t", tag.size());
  return at != std::string_view::npos && (line[at] == 'Z' || line[at] == 'X');
}

// readCaughtSignals: the SigCgt mask of the status file below directory,
// read line by line: a process with many groups has a Groups line longer
// than any buffer, and SigCgt comes after it. NO_ERROR, ERROR_INVALID_PROCID
// when the process has ended (its State line, before the masks) or there is
// no mask, or the errno's code.
APIRET readCaughtSignals(int directory, std::uint64_t& mask) {
  const FdHandle file{openOnMount(directory, "status", O_RDONLY)};
  if (!file.valid())
    return errno == ENOENT || errno == ESRCH || errno == EXDEV ? ERROR_INVALID_PROCID
                                                               : apiretFromErrno(errno);
  char block[4096];
  std::size_t kept = 0;  // the start of a line carried over from the last read
  bool overlong = false; // the line being read did not fit: it is no SigCgt line
  for (;;) {
    const ssize_t got = ::read(file.get(), block + kept, sizeof block - kept);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return apiretFromErrno(errno);
    if (got == 0)
      return ERROR_INVALID_PROCID;
    std::string_view text{block, kept + static_cast<std::size_t>(got)};
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
      const std::string_view line = text.substr(0, end);
      if (!overlong && endedByState(line))
        return ERROR_INVALID_PROCID;
      if (!overlong && caughtSignals(line, mask))
        return NO_ERROR;
      overlong = false;
      text.remove_prefix(end + 1);
    }
    kept = text.size() == sizeof block ? 0 : text.size();
    overlong = overlong || text.size() == sizeof block;
    std::memmove(block, text.data(), kept);
  }
}

// directoryOfSnapshot: the /proc directory of the snapshot's process of
// that id, opened into opened unless the held one serves; -1 when the id no
// longer names that process.
int directoryOfSnapshot(const PortState& port, std::uint32_t pid, FdHandle& opened) {
  if (port.held.pid != 0 && port.held.pid == pid)
    return port.held.directory.get();
  const SnapshotState& state = port.snapshot;
  const std::optional<std::size_t> at = findRecord(state, pid);
  if (!at || !state.proc.listing ||
      openProcessDirectory(::dirfd(state.proc.listing.get()), pid, opened) != NO_ERROR)
    return -1;
  struct stat directory {};
  struct stat root {};
  // The same entry of the same /proc: a new process given the id since has
  // another.
  if (::fstat(opened.get(), &directory) != 0 ||
      ::fstat(::dirfd(state.proc.listing.get()), &root) != 0 || directory.st_dev != root.st_dev ||
      directory.st_ino != state.identities[*at].inode)
    return -1;
  return opened.get();
}

} // namespace

APIRET PortQuerySignal(const char* text, std::uint32_t* number, char* name) noexcept {
  return querySignal(text, realTimeNow(), number, name);
}

APIRET PortSetSignal(std::uint32_t number) noexcept {
  char name[PORT_SIGNAL_NAME_SIZE];
  if (!signalName(number, realTimeNow(), name))
    return ERROR_INVALID_PARAMETER;
  portState().signal = static_cast<int>(number);
  return NO_ERROR;
}

APIRET PortQueryHandler(std::uint32_t pid, std::uint32_t* handles) noexcept {
  if (handles == nullptr)
    return ERROR_INVALID_PARAMETER;
  const PortState& port = portState();
  if (port.held.pid == 0 || port.held.pid != pid)
    return ERROR_INVALID_PROCID;
  std::uint64_t mask = 0;
  if (const APIRET rc = readCaughtSignals(port.held.directory.get(), mask); rc != NO_ERROR)
    return rc;
  *handles = catchesSignal(mask, static_cast<std::uint32_t>(port.signal)) ? 1 : 0;
  return NO_ERROR;
}

APIRET PortQueryArguments(std::uint32_t pid, char* buffer, std::uint32_t size) noexcept {
  if (buffer == nullptr || size == 0)
    return ERROR_INVALID_PARAMETER;
  buffer[0] = '\0';
  PortState& port = portState();
  FdHandle opened{-1};
  const int directory = directoryOfSnapshot(port, pid, opened);
  if (directory < 0)
    return NO_ERROR;
  // The first argument is the command itself, which the module name shows.
  char line[4096];
  const ssize_t length = readSmallFile(directory, "cmdline", line, sizeof line);
  if (length <= 0)
    return NO_ERROR;
  const std::string_view read{line, static_cast<std::size_t>(length)};
  std::size_t at = read.find('\0');
  if (at == std::string_view::npos)
    return NO_ERROR;
  std::string_view rest = read.substr(at + 1);
  if (!rest.empty() && rest.back() == '\0')
    rest.remove_suffix(1);
  if (rest.empty() || size < 2)
    return NO_ERROR;
  const std::size_t copied = std::min<std::size_t>(rest.size(), size - 2);
  const std::size_t shown = copied + 1;
  buffer[0] = ' ';
  std::memcpy(buffer + 1, rest.data(), copied);
  buffer[shown] = '\0';
  for (std::size_t i = 1; i < shown; ++i)
    if (buffer[i] == '\0')
      buffer[i] = ' ';
  toSafeText({buffer, shown}, codePageOf(port.snapshot.charset));
  return NO_ERROR;
}
