#include "process/process_snapshot.h"

#include <cstring>
#include <optional>
#include <utility>

#include "os/os2.h"
#include "os/status_buffer.h"

namespace {

// StatusBuffer: the status buffer of one try, in the platform's memory.
struct StatusBuffer {
  void* memory = nullptr;
  std::uint32_t size = 0;
  StatusBuffer() = default;
  StatusBuffer(const StatusBuffer&) = delete;
  StatusBuffer& operator=(const StatusBuffer&) = delete;
  ~StatusBuffer() { PortFreeMemory(memory, size); }
  // take: a buffer of size bytes in place of this one; false when it cannot
  // be had.
  bool take(std::uint32_t bytes) {
    PortFreeMemory(std::exchange(memory, nullptr), size);
    size = bytes;
    return PortAllocMemory(&memory, bytes) == NO_ERROR;
  }
  unsigned char* data() const { return static_cast<unsigned char*>(memory); }
};

// nextRecord: the offset of the record after the one at offset, or none when
// the record is the end record or it, or its thread range, would leave the
// buffer or the chain would not move forward.
std::optional<std::uint64_t> nextRecord(std::span<const unsigned char> buffer,
                                        std::uint64_t offset) {
  using namespace statusLayout;
  const std::uint64_t size = buffer.size();
  if (offset + processRecordSize > size || readU32(buffer, offset + recordType) == endRecordType)
    return std::nullopt;
  const std::uint64_t threads = readU32(buffer, offset + threadOffset);
  const std::uint64_t next = threads + threadRecordSize * readU16(buffer, offset + threadCount);
  if (threads > size || next > size)
    return std::nullopt;
  return next;
}

} // namespace

Result walkStatusBuffer(std::span<const unsigned char> buffer, ProcessTable& table) {
  using namespace statusLayout;
  if (buffer.size() < headerSize)
    return Result::Ok;
  const std::uint64_t first = readU32(buffer, firstProcessOffset);
  // Counted first, so that the table is allocated once.
  std::size_t records = 0;
  for (std::uint64_t offset = first; const auto next = nextRecord(buffer, offset);) {
    ++records;
    if (*next <= offset) // a chain that does not move forward would never end
      break;
    offset = *next;
  }
  if (reserveOrNoMemory(table, table.size() + records) != Result::Ok)
    return Result::NoMemory;
  for (std::uint64_t offset = first; const auto next = nextRecord(buffer, offset);) {
    // Within the room reserved: built in place, not copied in.
    ProcessEntry& entry = table.emplace_back();
    entry.pid = static_cast<std::int32_t>(readU16(buffer, offset + pidLow) |
                                          (std::uint32_t{readU16(buffer, offset + pidHigh)} << 16));
    entry.parentPid =
        static_cast<std::int32_t>(readU16(buffer, offset + parentPidLow) |
                                  (std::uint32_t{readU16(buffer, offset + parentPidHigh)} << 16));
    if (DosQueryModuleName(readU16(buffer, offset + moduleHandle), sizeof entry.moduleName,
                           entry.moduleName) != NO_ERROR)
      entry.moduleName[0] = '\0';
    entry.moduleName[sizeof entry.moduleName - 1] = '\0';
    entry.marked = 0;
    if (*next <= offset)
      break;
    offset = *next;
  }
  return Result::Ok;
}

Result queryProcessTable(ProcessTable& table, const SnapshotRequest& request,
                         std::int32_t ignoreQueryError, std::uint32_t& queryError) {
  table.clear();
  const std::uint32_t fields =
      PSF_MODULES | (request.parentIds ? PSF_PARENTS : 0) | (request.scoped ? PSF_SCOPE : 0);
  if (const APIRET rc = PortSetStatusFields(fields, request.pids.data(),
                                            static_cast<std::uint32_t>(request.pids.size()));
      rc != NO_ERROR) {
    queryError = rc;
    return rc == ERROR_NOT_ENOUGH_MEMORY ? Result::NoMemory : Result::Failed;
  }
  std::uint32_t size = statusBufferFirstSize;
  // Each try given back before the next is taken, so that the platform may
  // give the next the same pages: a retry writes the records again from the
  // start. Nothing is zeroed, so the part the records never reach is never
  // touched; the walk reads no further than the records written.
  StatusBuffer buffer;
  APIRET rc = NO_ERROR;
  for (;;) {
    if (!buffer.take(size))
      return Result::NoMemory;
    rc = DosQProcStatus(buffer.data(), size);
    if (rc != ERROR_BUFFER_OVERFLOW || size >= statusBufferLargestSize)
      break;
    size *= 2;
  }
  // A system that ran out of memory for the records listed nothing: under
  // /F as well, an empty table would report that failure as success.
  if (rc == ERROR_NOT_ENOUGH_MEMORY)
    return Result::NoMemory;
  if (rc != NO_ERROR && ignoreQueryError == 0) {
    queryError = rc;
    return Result::Failed;
  }
  ProcessTable built;
  if (walkStatusBuffer(std::span<const unsigned char>(buffer.data(), size), built) != Result::Ok)
    return Result::NoMemory;
  table = std::move(built);
  return Result::Ok;
}
