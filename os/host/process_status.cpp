// DosQProcStatus and DosQueryModuleName: one pass over /proc that reads of
// each process only what the run uses (its exe link; its stat line only for
// a short name or when parent ids were asked for), the records laid out as
// the status buffer wants them. Every record has a thread count of 0:
// nothing reads thread records, and one per thread would only make a large
// system's buffer larger. No descriptor is kept for a process read.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>

#include "os/host/code_page.h"
#include "os/host/host_errors.h"
#include "os/host/proc_stat.h"
#include "os/host/process_read.h"
#include "os/host/snapshot_state.h"
#include "os/os2.h"
#include "os/status_buffer.h"

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// readPass: reads every process below /proc into the state's records;
// NO_ERROR, or the first failure that left a process out.
APIRET readPass(SnapshotState& state) {
  const DirHandle proc{::opendir("/proc")};
  if (!proc)
    return apiretFromErrno(errno);
  const int procDir = ::dirfd(proc.get());
  state.leadRanges = currentCodePage().leadRanges;
  ProcessRoom room;
  APIRET readError = NO_ERROR;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(proc.get());
    if (entry == nullptr)
      return errno != 0 ? apiretFromErrno(errno) : readError;
    const std::optional<std::uint32_t> pid = parseProcessId(entry->d_name);
    if (!pid)
      continue;
    ProcessInfo info;
    const ProcessRead read =
        readProcessInfo(procDir, *pid, state.readParents, state.leadRanges, room, info);
    if (read == ProcessRead::Gone)
      continue;
    // A process left out for want of descriptors or memory makes the pass
    // a failed one, so that /-F reports it instead of an incomplete table.
    if (read == ProcessRead::Failed) {
      if (readError == NO_ERROR)
        readError = apiretFromErrno(errno);
      continue;
    }
    const std::optional<std::uint16_t> handle = internModuleName(state.modules, info.moduleName);
    if (!handle || !state.records.push({*pid, info.parentPid, *handle, 0}))
      return ERROR_NOT_ENOUGH_MEMORY;
  }
}

} // namespace

APIRET PortSetStatusFields(std::uint32_t fields) {
  if ((fields & ~(PSF_MODULES | PSF_PARENTS)) != 0)
    return ERROR_INVALID_PARAMETER;
  latestSnapshot().readParents = (fields & PSF_PARENTS) != 0;
  return NO_ERROR;
}

APIRET DosQProcStatus(void* buffer, std::uint32_t size) {
  if (buffer == nullptr)
    return ERROR_INVALID_PARAMETER;
  SnapshotState& state = latestSnapshot();
  const std::span<unsigned char> out{static_cast<unsigned char*>(buffer), size};
  // The caller that was told its buffer overflowed asks again with twice the
  // room: it gets the records of the same pass, so that the snapshot stays
  // one consistent pass and a large system is not read over and over.
  if (state.overflowedSize != 0 && size / 2 == state.overflowedSize && size % 2 == 0) {
    const APIRET rc = writeStatusBuffer(out, state.records.span());
    state.overflowedSize = rc == ERROR_BUFFER_OVERFLOW ? size : 0;
    return rc != NO_ERROR ? rc : state.passError;
  }
  clearSnapshot(state);
  const APIRET readError = readPass(state);
  state.passError = readError;
  if (readError == ERROR_NOT_ENOUGH_MEMORY) {
    // Nothing the caller could walk: an empty list, and the failure.
    writeStatusBuffer(out, {});
    clearSnapshot(state);
    return readError;
  }
  const APIRET rc = writeStatusBuffer(out, state.records.span());
  state.overflowedSize = rc == ERROR_BUFFER_OVERFLOW ? size : 0;
  return rc != NO_ERROR ? rc : readError;
}

APIRET DosQueryModuleName(std::uint32_t moduleHandle, std::uint32_t size, char* buffer) {
  if (buffer == nullptr)
    return ERROR_INVALID_PARAMETER;
  const std::optional<std::string_view> name =
      findModuleName(latestSnapshot().modules, moduleHandle);
  if (!name)
    return ERROR_INVALID_HANDLE;
  if (name->size() >= size)
    return ERROR_BUFFER_OVERFLOW;
  std::memcpy(buffer, name->data(), name->size());
  buffer[name->size()] = '\0';
  return NO_ERROR;
}
