#include "os/host/snapshot_state.h"

#include <algorithm>

std::uint16_t internModuleName(ModuleNames& modules, std::string_view name) {
  if (const auto found = modules.handles.find(name); found != modules.handles.end())
    return found->second;
  if (modules.names.size() >= UINT16_MAX)
    return noModuleHandle;
  // A deque never moves its elements, so the views in the map stay valid.
  const std::string& stored = modules.names.emplace_back(name);
  const auto handle = static_cast<std::uint16_t>(modules.names.size());
  modules.handles.emplace(stored, handle);
  return handle;
}

const std::string* findModuleName(const ModuleNames& modules, std::uint32_t handle) {
  if (handle == noModuleHandle || handle > modules.names.size())
    return nullptr;
  return &modules.names[handle - 1];
}

SnapshotState& latestSnapshot() {
  static SnapshotState state;
  return state;
}

void clearSnapshot(SnapshotState& state) {
  state.modules.handles.clear();
  state.modules.names.clear();
  state.startTimes.clear();
  state.records.clear();
  state.overflowedSize = 0;
}

std::optional<std::uint64_t> snapshotStartTime(const SnapshotState& state, std::uint32_t pid) {
  const auto found = std::lower_bound(state.startTimes.begin(), state.startTimes.end(),
                                      std::pair<std::uint32_t, std::uint64_t>{pid, 0});
  if (found == state.startTimes.end() || found->first != pid)
    return std::nullopt;
  return found->second;
}
