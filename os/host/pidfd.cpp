#include "os/host/pidfd.h"

#include <algorithm>
#include <cerrno>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// PidfdInfo: the first version of the kernel's answer to PIDFD_GET_INFO,
// which the C library's headers may not know yet.
struct PidfdInfo {
  std::uint64_t mask;     // what is asked for, then what was answered
  std::uint64_t cgroupId; // unused here
  std::uint32_t pid;      // ids in the caller's pid namespace
  std::uint32_t tgid;
  std::uint32_t ppid;   // 0 when the parent is outside the namespace
  std::uint32_t ids[9]; // user and group ids, then a spare word
};
static_assert(sizeof(PidfdInfo) == 64);

constexpr unsigned long pidfdGetInfo = _IOWR(0xFF, 11, PidfdInfo);
constexpr std::uint64_t pidfdInfoPid = 1;

} // namespace

FdHandle openPidfd(std::uint32_t pid) {
  return FdHandle{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
}

int signalPidfd(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

std::optional<std::uint32_t> queryParentPid(int pidfd) {
  PidfdInfo info{};
  info.mask = pidfdInfoPid;
  if (::ioctl(pidfd, pidfdGetInfo, &info) != 0)
    return std::nullopt;
  return info.ppid;
}

void closeDescriptors(std::span<int> fds) {
  std::sort(fds.begin(), fds.end());
  for (std::size_t first = 0; first < fds.size();) {
    std::size_t last = first;
    while (last + 1 < fds.size() && fds[last + 1] == fds[last] + 1)
      ++last;
    // The run holds only descriptors of fds, so closing the range closes no other.
    const auto low = static_cast<unsigned>(fds[first]);
    const auto high = static_cast<unsigned>(fds[last]);
    if (first == last || ::syscall(SYS_close_range, low, high, 0) != 0) {
      for (std::size_t i = first; i <= last; ++i)
        ::close(fds[i]);
    }
    first = last + 1;
  }
}
