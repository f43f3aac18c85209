// The walk of the process-status buffer. Input: one byte of mode, then
//   mode bit 0 clear: the buffer's bytes, walked as they stand;
//   mode bit 0 set:   two bytes of buffer size (little-endian), then records
//                     of 10 bytes (pid u32, parent u32, module handle, thread
//                     count), laid out by writeStatusBuffer and walked back.
// The simulated system answers DosQueryModuleName for handles 1 to 3.
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "os/sim/sim_system.h"
#include "os/status_buffer.h"
#include "process/process_snapshot.h"

namespace {

constexpr std::string_view fixture = "process 1 0 C:\\OS2\\PMSHELL.EXE\n"
                                     "process 2 1 module-fails C:\\OS2\\CMD.EXE\n"
                                     "process 3 1 D:\\APPS\\EDIT.EXE\n";

// moduleOf: the name the walk must give a record with that handle.
std::string moduleOf(std::uint16_t handle) {
  const SimSystem& system = simSystem();
  if (handle == 0 || handle > system.modules.size() || system.modules[handle - 1].queryFails)
    return "";
  return system.modules[handle - 1].path;
}

// Goes from the last byte down, so bytes 34 12 (hex) give 0x1234. An empty span gives 0.
std::uint32_t readLe(std::span<const unsigned char> bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;)
    value = value << 8 | bytes[i];
  return value;
}

void checkEntries(const ProcessTable& table) {
  for (const ProcessEntry& entry : table) {
    // The search covers the whole array, so it stays in bounds even without a terminator.
    // roundTrip relies on this check before it compares moduleName as a C string.
    fuzzCheck(std::memchr(entry.moduleName, 0, sizeof entry.moduleName) != nullptr,
              "a module name is terminated inside its buffer");
    fuzzCheck(entry.marked == 0, "a fresh entry is not marked");
  }
}

void walkAsItStands(std::span<const unsigned char> bytes) {
  std::vector<unsigned char> copy(bytes.begin(), bytes.end());
  ProcessTable table;
  // Ok is demanded for any bytes at all: a malformed buffer may end the walk early but must not
  // make it fail.
  fuzzCheck(walkStatusBuffer(copy, table) == Result::Ok, "the walk has the memory it needs");
  checkEntries(table);
  // Records lie inside the buffer at rising offsets.
  fuzzCheck(table.size() <= (bytes.size() >= statusLayout::processRecordSize
                                 ? bytes.size() - statusLayout::processRecordSize + 1
                                 : 0),
            "no more entries than record places");
}

void roundTrip(FuzzInput& input) {
  const std::size_t size = readLe(input.takeBytes(2));
  std::vector<StatusRecord> records;
  // A tail of fewer than 10 bytes makes no record and is ignored.
  while (input.rest.size() >= 10) {
    const std::span<const unsigned char> bytes = input.takeBytes(10);
    // The remainder keeps handles in 0 to 4: 1 and 3 have a path, 2 fails its query, and 0 and 4
    // name no module.
    records.push_back({readLe(bytes.subspan(0, 4)), readLe(bytes.subspan(4, 4)),
                       static_cast<std::uint16_t>(bytes[8] % 5), bytes[9]});
  }
  std::vector<unsigned char> buffer(size);
  const APIRET rc = writeStatusBuffer(buffer, records);
  fuzzCheck(rc == NO_ERROR || rc == ERROR_BUFFER_OVERFLOW, "the layout fits or overflows");
  // Even an empty record list needs the header and one end record, so below this size there is
  // nothing to walk back.
  if (size < statusLayout::headerSize + statusLayout::processRecordSize) {
    fuzzCheck(rc == ERROR_BUFFER_OVERFLOW, "a buffer without room for an end record overflows");
    return;
  }
  ProcessTable table;
  fuzzCheck(walkStatusBuffer(buffer, table) == Result::Ok, "the walk has the memory it needs");
  checkEntries(table);
  // This also keeps the indexing below in range: records[i] for each table entry, and
  // records[table.size()] after an overflow.
  fuzzCheck(rc == NO_ERROR ? table.size() == records.size() : table.size() < records.size(),
            "an overflow leaves records out, a fitting layout none");
  // Recomputes the bytes taken by the header and the records that came back, each with its thread
  // records, for the overflow check at the end.
  std::size_t used = statusLayout::headerSize;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const StatusRecord& record = records[i];
    // The casts compare bit patterns, so an id such as 0xFFFFFFFF matches whatever the signedness
    // of the table's field.
    fuzzCheck(static_cast<std::uint32_t>(table[i].pid) == record.pid &&
                  static_cast<std::uint32_t>(table[i].parentPid) == record.parentPid,
              "ids come back whole, all 32 bits");
    fuzzCheck(moduleOf(record.moduleHandle) == table[i].moduleName,
              "the module name is the one of the record's handle");
    used += statusLayout::processRecordSize + statusLayout::threadRecordSize * record.threadCount;
  }
  if (rc == ERROR_BUFFER_OVERFLOW) {
    const StatusRecord& next = records[table.size()];
    // One of the two process records is the record left out, the other the end record that must
    // still follow it. If both and the threads fitted in size, the overflow came too early.
    fuzzCheck(used + 2 * statusLayout::processRecordSize +
                      statusLayout::threadRecordSize * next.threadCount >
                  size,
              "an overflow stops only at a record that does not fit");
  }
}

} // namespace

// libFuzzer calls this once before the first input, so all inputs share the one loaded system that
// moduleOf reads.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string error;
  fuzzCheck(loadSimFixture(fixture, error) == Result::Ok, "the walk's fixture loads");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzInput input{{data, size}};
  // Only bit 0 counts, so modes 1 and 3 act alike.
  if (input.takeByte() & 1)
    roundTrip(input);
  else
    walkAsItStands(input.rest);
  return 0;
}
