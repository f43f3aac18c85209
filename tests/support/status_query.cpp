// Apart from the reader, so that only a test binary that links a platform
// pulls in the OS/2 calls.
#include "os/os2.h"
#include "process/process_snapshot.h"
#include "tests/support/status_reader.h"

std::vector<SnapshotRow> querySnapshot(std::uint32_t& rc, bool& ended) {
  ended = false;
  for (std::uint32_t size = statusBufferFirstSize; size <= statusBufferLargestSize; size *= 2) {
    std::vector<unsigned char> buffer(size);
    rc = DosQProcStatus(buffer.data(), size);
    if (rc == ERROR_BUFFER_OVERFLOW)
      continue;
    if (rc != NO_ERROR)
      return {};
    std::vector<SnapshotRow> rows;
    for (const StatusEntry& entry : readStatusRecords(buffer, ended)) {
      char name[CCHMAXPATH] = {};
      const bool failed = DosQueryModuleName(entry.moduleHandle, sizeof name, name) != NO_ERROR;
      rows.push_back({entry, failed ? "" : name, failed});
    }
    return rows;
  }
  return {};
}
