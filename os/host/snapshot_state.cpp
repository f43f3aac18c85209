#include "os/host/snapshot_state.h"

#include <algorithm>
#include <cstring>

namespace {

// hashName: eight bytes a step, since every process of a pass hashes its
// module name and its executable.
std::uint32_t hashName(std::string_view name) {
  std::uint64_t hash = 0x9E3779B97F4A7C15u ^ name.size();
  const auto mix = [&hash](std::uint64_t word) {
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDu;
    hash ^= hash >> 32;
  };
  std::size_t at = 0;
  for (; name.size() - at >= sizeof(std::uint64_t); at += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, name.data() + at, sizeof word);
    mix(word);
  }
  // The last eight bytes, some hashed already, or the few a short name has.
  std::uint64_t tail = 0;
  if (name.size() >= sizeof tail)
    std::memcpy(&tail, name.data() + name.size() - sizeof tail, sizeof tail);
  else
    for (std::size_t i = 0; i < name.size(); ++i)
      tail |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
  mix(tail);
  return static_cast<std::uint32_t>(hash);
}

// nameAt: the name behind a handle; its length from where the next begins.
std::string_view nameAt(const ModuleNames& modules, std::uint16_t handle) {
  const std::size_t begin = modules.offsets[handle - 1u];
  const std::size_t end =
      handle < modules.offsets.size() ? modules.offsets[handle] : modules.bytes.size();
  return {modules.bytes.data() + begin, end - begin - 1};
}

// placeHandle: puts the handle into the first free slot of its name's chain.
void placeHandle(ModuleNames& modules, std::uint16_t handle) {
  // The table size is a power of two (64, then doubled), which lets the mask stand in for a
  // modulo; the probe ends because a free slot remains.
  const std::size_t mask = modules.slots.size() - 1;
  std::size_t at = hashName(nameAt(modules, handle)) & mask;
  while (modules.slots[at] != noModuleHandle)
    at = (at + 1) & mask;
  modules.slots[at] = handle;
}

// growSlots: a table twice as large, the handles placed anew;
// ERROR_NOT_ENOUGH_MEMORY when the room could not be had (the old table then
// stays).
APIRET growSlots(ModuleNames& modules) {
  const std::size_t size = modules.slots.empty() ? 64 : modules.slots.size() * 2;
  std::vector<std::uint16_t> grown;
  if (reserveOrNoMemory(grown, size) != Result::Ok)
    return ERROR_NOT_ENOUGH_MEMORY;
  grown.resize(size); // within the room: no allocation
  modules.slots.swap(grown);
  for (std::size_t h = 1; h <= modules.offsets.size(); ++h)
    placeHandle(modules, static_cast<std::uint16_t>(h));
  return NO_ERROR;
}

} // namespace

APIRET internModuleName(ModuleNames& modules, std::string_view name, std::uint16_t& handle) {
  // Processes started together mostly run one program, and the listing
  // reads them one after another: the name given last is looked at first.
  if (modules.last != noModuleHandle && nameAt(modules, modules.last) == name) {
    handle = modules.last;
    return NO_ERROR;
  }
  if (!modules.slots.empty()) {
    const std::size_t mask = modules.slots.size() - 1;
    for (std::size_t at = hashName(name) & mask; modules.slots[at] != noModuleHandle;
         at = (at + 1) & mask)
      if (nameAt(modules, modules.slots[at]) == name) {
        handle = modules.last = modules.slots[at];
        return NO_ERROR;
      }
  }
  if (modules.offsets.size() >= UINT16_MAX) {
    handle = noModuleHandle;
    return NO_ERROR;
  }
  // At most half the slots in use keeps every chain short.
  if ((modules.offsets.size() + 1) * 2 > modules.slots.size()) {
    if (const APIRET rc = growSlots(modules); rc != NO_ERROR)
      return rc;
  }
  if (growOrNoMemory(modules.offsets, 1) != Result::Ok ||
      growOrNoMemory(modules.bytes, name.size() + 1) != Result::Ok)
    return ERROR_NOT_ENOUGH_MEMORY;
  // Within the room just had: nothing below allocates.
  const std::size_t offset = modules.bytes.size();
  modules.bytes.insert(modules.bytes.end(), name.begin(), name.end());
  modules.bytes.push_back('\0');
  modules.offsets.push_back(static_cast<std::uint32_t>(offset));
  handle = modules.last = static_cast<std::uint16_t>(modules.offsets.size());
  placeHandle(modules, handle);
  return NO_ERROR;
}

std::optional<std::string_view> findModuleName(const ModuleNames& modules, std::uint32_t handle) {
  if (handle == noModuleHandle || handle > modules.offsets.size())
    return std::nullopt;
  return nameAt(modules, static_cast<std::uint16_t>(handle));
}

void clearSnapshot(SnapshotState& state) {
  for (ModuleNames* names : {&state.modules, &state.executables}) {
    names->bytes.clear();
    names->offsets.clear();
    names->slots.clear();
    names->last = noModuleHandle;
  }
  state.records.clear();
  state.identities.clear();
  state.startTimes.clear();
  state.recordsByPid = true;
  state.overflowedSize = 0;
  state.passError = NO_ERROR;
}

std::optional<std::size_t> findRecord(const SnapshotState& state, std::uint32_t pid) {
  const std::span<const StatusRecord> records = state.records;
  if (state.recordsByPid) {
    const auto at = std::lower_bound(
        records.begin(), records.end(), pid,
        [](const StatusRecord& record, std::uint32_t id) { return record.pid < id; });
    if (at != records.end() && at->pid == pid)
      return static_cast<std::size_t>(at - records.begin());
    return std::nullopt;
  }
  for (std::size_t at = 0; at < records.size(); ++at)
    if (records[at].pid == pid)
      return at;
  return std::nullopt;
}
