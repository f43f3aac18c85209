// What the host platform keeps of its latest process snapshot: the module
// names behind the handles it wrote, and every process's start time, so that
// a kill reaches the process of the snapshot and not a later one that was
// given the same id.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "os/status_buffer.h"

// ModuleNames: module names and their handles; as on OS/2, processes that run
// the same module share one handle.
struct ModuleNames {
  std::deque<std::string> names;                               // handle h names names[h - 1]
  std::unordered_map<std::string_view, std::uint16_t> handles; // name -> handle, views of names
};

// noModuleHandle: the handle of no module; DosQueryModuleName refuses it.
inline constexpr std::uint16_t noModuleHandle = 0;

// internModuleName: the handle of the name, the same for the same name;
// noModuleHandle once all handles from 1 to 65535 are given out.
std::uint16_t internModuleName(ModuleNames& modules, std::string_view name);

// findModuleName: the name behind a handle, or null.
const std::string* findModuleName(const ModuleNames& modules, std::uint32_t handle);

// SnapshotState: the latest snapshot of this process.
struct SnapshotState {
  ModuleNames modules;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> startTimes; // (pid, start time), by pid
  std::vector<StatusRecord> records;                               // the records of the latest pass
  std::uint32_t overflowedSize = 0; // size of a call that just overflowed, else 0
};

// latestSnapshot: the one state, replaced by every DosQProcStatus.
SnapshotState& latestSnapshot();

// clearSnapshot: forgets every name and process.
void clearSnapshot(SnapshotState& state);

// snapshotStartTime: the start time the snapshot recorded for a pid, or none
// when the pid was not in it (startTimes sorted by pid).
std::optional<std::uint64_t> snapshotStartTime(const SnapshotState& state, std::uint32_t pid);
