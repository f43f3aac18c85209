#include "os/host/snapshot_state.h"

#include <algorithm>

#include "os/host/pidfd.h"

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

void HeldPidfds::add(std::uint32_t pid, FdHandle pidfd) {
  const std::pair<std::uint32_t, int> entry{pid, pidfd.release()};
  // /proc lists its processes in ascending order: appending keeps the order.
  if (byPid_.empty() || byPid_.back().first < pid)
    byPid_.push_back(entry);
  else
    byPid_.insert(std::upper_bound(byPid_.begin(), byPid_.end(), entry), entry);
}

int HeldPidfds::find(std::uint32_t pid) const {
  const auto found =
      std::lower_bound(byPid_.begin(), byPid_.end(), std::pair<std::uint32_t, int>{pid, -1});
  return found != byPid_.end() && found->first == pid ? found->second : -1;
}

void HeldPidfds::clear() {
  if (byPid_.empty())
    return;
  std::vector<int> fds;
  fds.reserve(byPid_.size());
  for (const auto& [pid, fd] : byPid_)
    fds.push_back(fd);
  byPid_.clear();
  closeDescriptors(fds);
}

SnapshotState& latestSnapshot() {
  static SnapshotState state;
  return state;
}

void clearSnapshot(SnapshotState& state) {
  state.modules.handles.clear();
  state.modules.names.clear();
  state.pidfds.clear();
  state.startTimes.clear();
  state.records.clear();
  state.overflowedSize = 0;
  state.procIsOwnNamespace = false;
}

std::optional<std::uint64_t> snapshotStartTime(const SnapshotState& state, std::uint32_t pid) {
  const auto found = std::lower_bound(state.startTimes.begin(), state.startTimes.end(),
                                      std::pair<std::uint32_t, std::uint64_t>{pid, 0});
  if (found == state.startTimes.end() || found->first != pid)
    return std::nullopt;
  return found->second;
}
