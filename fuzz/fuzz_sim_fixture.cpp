// The simulated system's fixture reader, and what the program does with a
// system it accepts: the snapshot, the flat list, the tree and path
// expansion. Input: the fixture text. Standard output goes to /dev/null.
#include <cstdio>
#include <string>
#include <unordered_set>

#include "fuzz/fuzz_input.h"
#include "os/lead_bytes.h"
#include "os/os2.h"
#include "os/sim/sim_system.h"
#include "os/status_buffer.h"
#include "process/process_snapshot.h"
#include "process/process_tree.h"
#include "process/run_state.h"
#include "process/target_processing.h"

namespace {

// Where the listings go.
std::FILE* nullOutput = nullptr;

// Larger layouts are valid but make each run slow without reaching more code.
constexpr std::size_t maxSnapshotBytes = 1 << 20;

// A refused fixture must report a usable position and leave nothing half loaded behind.
void checkRejected(const std::string& error, std::string_view text) {
  fuzzCheck(error.starts_with("line "), "an error names its line");
  // The last line needs no line feed, so empty text has one line and "a\n" has two; an error may
  // name the empty line at the end.
  const std::size_t lines =
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  // Skips the 5 bytes of "line ". Without digits strtoul returns 0, which the lower bound below
  // turns into a failure.
  const std::size_t number = std::strtoul(error.c_str() + 5, nullptr, 10);
  fuzzCheck(number >= 1 && number <= lines, "an error names a line of the fixture");
  const SimSystem& system = simSystem();
  fuzzCheck(system.processes.empty() && system.modules.empty() && system.codePage == 437,
            "a rejected fixture leaves the default system");
}

// Establishes what checkSnapshot relies on, above all that each module handle is a usable index,
// so it has to run first.
void checkAccepted(const SimSystem& system) {
  fuzzCheck(system.leadByteRanges.size() <= 7, "at most seven lead-byte ranges");
  for (const auto& [low, high] : system.leadByteRanges)
    fuzzCheck(low != 0 && low <= high, "a lead-byte range is 01 <= LO <= HI");
  fuzzCheck(system.modules.size() <= 65535, "module handles fit 16 bits");
  const std::string& cwd = system.currentDirectory;
  fuzzCheck(cwd.size() >= 3 && cwd.size() < CCHMAXPATH && cwd[1] == ':' && cwd[2] == '\\',
            "the current directory is X:\\... and fits 260 bytes");
  std::unordered_set<std::uint32_t> pids;
  for (const SimProcess& process : system.processes) {
    // insert reports false in second when the pid is already in the set.
    fuzzCheck(pids.insert(process.pid).second, "no two processes share a pid");
    // Handles count from 1: with three modules 1 to 3 are valid, and 0 is refused like 4.
    fuzzCheck(process.moduleHandle >= 1 && process.moduleHandle <= system.modules.size(),
              "every process has a module");
  }
  for (const SimModule& module : system.modules)
    fuzzCheck(module.path.find('\0') == std::string::npos, "module paths hold no NUL");
}

// Sizes the status data from the fixture alone, before a snapshot is taken. Thread records count
// as well, so a single process with a large threadCount can exceed maxSnapshotBytes.
std::size_t snapshotBytes(const SimSystem& system) {
  std::size_t bytes = statusLayout::headerSize + statusLayout::processRecordSize;
  for (const SimProcess& process : system.processes)
    bytes += statusLayout::processRecordSize + statusLayout::threadRecordSize * process.threadCount;
  return bytes;
}

// Queries twice, first with status errors ignored and then with them reported, and prints from the
// first table. The fixture's processes and the table are compared index by index, so their order
// matters.
void checkSnapshot(const SimSystem& system) {
  ProcessTable table;
  std::uint32_t queryError = NO_ERROR;
  // Running out of memory for the records is no status error /F ignores.
  if (system.statusRc == ERROR_NOT_ENOUGH_MEMORY) {
    fuzzCheck(queryProcessTable(table, {}, 1, queryError) == Result::NoMemory && table.empty(),
              "no memory for the records fails the query under /F too");
    return;
  }
  fuzzCheck(queryProcessTable(table, {}, 1, queryError) == Result::Ok,
            "an ignored status error is no error");
  // For such a system only the outcome of the query is checked; the comparison, the second query
  // and the listings are skipped.
  if (system.statusGarbage)
    return;
  fuzzCheck(table.size() == system.processes.size(), "every process is in the snapshot");
  for (std::size_t i = 0; i < table.size(); ++i) {
    const SimProcess& process = system.processes[i];
    const SimModule& module = system.modules[process.moduleHandle - 1];
    // A path needs room for its terminator within CCHMAXPATH: one of 259 bytes is expected whole,
    // one of 260 as an empty name, just like a module whose query fails.
    const std::string expected =
        module.queryFails || module.path.size() >= CCHMAXPATH ? "" : module.path;
    fuzzCheck(static_cast<std::uint32_t>(table[i].pid) == process.pid &&
                  static_cast<std::uint32_t>(table[i].parentPid) == process.parentPid,
              "the snapshot keeps the fixture's ids and order");
    fuzzCheck(table[i].moduleName == expected, "the snapshot has the fixture's module names");
  }

  ProcessTable refused;
  // The out-of-memory status has already returned above, so any other status error must give
  // Failed here and come back unchanged in queryError.
  const Result refusal = queryProcessTable(refused, {}, 0, queryError);
  fuzzCheck(system.statusRc == NO_ERROR
                ? refusal == Result::Ok
                : refusal == Result::Failed && queryError == system.statusRc,
            "with /-F the status error comes back");

  // Everything the program prints from a table, on this one.
  RunState run;
  std::strcpy(run.programName, "QUELP");
  // Set before the first listing, which writes to this stream.
  run.out = nullOutput;
  static_cast<void>(leadBytes(run));
  listTarget(run, table, Target{});
  for (std::size_t i = 0; i < table.size(); ++i)
    fuzzCheck(table[i].marked == 1, "the flat list marks every entry");
  // The flat list has just set marked to 1 throughout; the trees are to start from 0.
  for (ProcessEntry& entry : table)
    entry.marked = 0;
  // Parent ids may form cycles or chains as deep as the table is long.
  ProcessTable drawn = table;
  // The second tree draws from the copy, so it starts from the same entries whatever the first one
  // changes in table.
  showProcessTree(run, table, 2);
  showProcessTree(run, drawn, 3);
}

// Resolves paths that climb above the root, hold a wildcard, name a drive or end in a backslash,
// partly against the fixture's current directory. A path that is refused is passed over; only a
// successful result is checked.
void checkPathInfo() {
  for (const char* path : {"X", "..\\..\\A\\.\\B", "\\R\\*.EXE", "D:\\X\\..\\..", "sub\\"}) {
    char full[CCHMAXPATH];
    if (DosQueryPathInfo(path, FIL_QUERYFULLNAME, full, sizeof full) == NO_ERROR) {
      // The terminator must lie within the buffer.
      fuzzCheck(std::memchr(full, 0, sizeof full) != nullptr, "a full path fits its buffer");
      fuzzCheck(full[1] == ':' && full[2] == '\\', "a full path begins with its drive");
    }
  }
}

} // namespace

// libFuzzer calls this once before the first input, so the stream is opened a single time and
// shared by the runs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  nullOutput = std::fopen("/dev/null", "w");
  if (nullOutput == nullptr)
    std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const ExactText text(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string error;
  // Loading replaces the system that simSystem returns, so the checks below read this input's
  // fixture and not the previous one's.
  if (loadSimFixture(text.view(), error) != Result::Ok) {
    checkRejected(error, text.view());
    return 0;
  }
  const SimSystem& system = simSystem();
  checkAccepted(system);
  checkPathInfo();
  // A status-rc of 111 keeps the snapshot growing its buffer to the limit.
  if (snapshotBytes(system) <= maxSnapshotBytes && system.statusRc != ERROR_BUFFER_OVERFLOW)
    checkSnapshot(system);
  return 0;
}
