// Apart from the reader, so that only a test binary that links a platform
// pulls in the OS/2 calls.
#include "os/os2.h"
#include "process/process_snapshot.h"
#include "tests/support/status_reader.h"

std::vector<ListedProcess> listProcesses(std::span<const unsigned char> buffer, bool& ended) {
  std::vector<ListedProcess> listed = readStatusRecords(buffer, ended);
  for (ListedProcess& process : listed) {
    char name[CCHMAXPATH] = {};
    process.moduleQueryFailed =
        DosQueryModuleName(process.moduleHandle, sizeof name, name) != NO_ERROR;
    if (!process.moduleQueryFailed)
      process.moduleName = name;
  }
  return listed;
}

std::vector<ListedProcess> querySnapshot(std::uint32_t& rc, bool& ended) {
  ended = false;
  for (std::uint32_t size = statusBufferFirstSize; size <= statusBufferLargestSize; size *= 2) {
    std::vector<unsigned char> buffer(size);
    rc = DosQProcStatus(buffer.data(), size);
    if (rc == ERROR_BUFFER_OVERFLOW)
      continue;
    if (rc != NO_ERROR)
      return {};
    return listProcesses(buffer, ended);
  }
  return {};
}
