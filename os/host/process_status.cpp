// DosQProcStatus and DosQueryModuleName: one pass over /proc, four system
// calls per process, the records laid out as the status buffer wants them.
// Every record has a thread count of 0: nothing reads thread records, and
// one per thread would only make a large system's buffer larger.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <vector>

#include "os/host/host_errors.h"
#include "os/host/path_notation.h"
#include "os/host/proc_stat.h"
#include "os/host/snapshot_state.h"
#include "os/os2.h"
#include "os/status_buffer.h"

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

} // namespace

APIRET DosQProcStatus(void* buffer, std::uint32_t size) {
  if (buffer == nullptr)
    return ERROR_INVALID_PARAMETER;
  SnapshotState& state = latestSnapshot();
  const std::span<unsigned char> out{static_cast<unsigned char*>(buffer), size};
  // The caller that was told its buffer overflowed asks again with twice the
  // room: it gets the records of the same pass, so that the snapshot stays
  // one consistent pass and a large system is not read over and over.
  if (state.overflowedSize != 0 && size / 2 == state.overflowedSize && size % 2 == 0) {
    const APIRET rc = writeStatusBuffer(out, state.records);
    state.overflowedSize = rc == ERROR_BUFFER_OVERFLOW ? size : 0;
    return rc;
  }
  clearSnapshot(state);
  const DirHandle proc{::opendir("/proc")};
  if (!proc)
    return apiretFromErrno(errno);
  const int procDir = ::dirfd(proc.get());

  std::vector<StatusRecord>& records = state.records;
  StatText statText;
  char exePath[CCHMAXPATH];
  APIRET readError = NO_ERROR;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(proc.get());
    if (entry == nullptr) {
      if (errno != 0)
        readError = apiretFromErrno(errno);
      break;
    }
    const std::optional<std::uint32_t> pid = parseProcessId(entry->d_name);
    if (!pid)
      continue;
    // The stat line first: if the id is taken by a new process before the
    // link is read, the start time is the old one's and a kill is refused.
    const std::optional<ProcStat> stat = readProcStat(procDir, *pid, statText);
    if (!stat)
      continue; // gone since the directory was read
    // A kernel thread, a zombie or another user's process has no readable
    // link, and a path of 260 bytes or more does not fit: the short name.
    std::string_view moduleName = stat->shortName;
    if (const std::optional<std::size_t> length = readExeLink(procDir, *pid, exePath)) {
      toProgramNotation({exePath, *length});
      moduleName = {exePath, *length};
    }
    records.push_back({*pid, stat->parentPid, internModuleName(state.modules, moduleName), 0});
    state.startTimes.emplace_back(*pid, stat->startTime);
  }
  std::sort(state.startTimes.begin(), state.startTimes.end());

  const APIRET rc = writeStatusBuffer(out, records);
  state.overflowedSize = rc == ERROR_BUFFER_OVERFLOW ? size : 0;
  return rc != NO_ERROR ? rc : readError;
}

APIRET DosQueryModuleName(std::uint32_t moduleHandle, std::uint32_t size, char* buffer) {
  if (buffer == nullptr)
    return ERROR_INVALID_PARAMETER;
  const std::string* name = findModuleName(latestSnapshot().modules, moduleHandle);
  if (name == nullptr)
    return ERROR_INVALID_HANDLE;
  if (name->size() >= size)
    return ERROR_BUFFER_OVERFLOW;
  std::memcpy(buffer, name->c_str(), name->size() + 1);
  return NO_ERROR;
}
