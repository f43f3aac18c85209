// What the host platform keeps of its latest process snapshot: the module
// names behind the handles it wrote, and for every process either a pidfd
// held since before its name was read or its start time, so that a kill
// reaches the process of the snapshot and not a later one that was given the
// same id.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "os/host/fd_handle.h"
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

// HeldPidfds: owns the pidfds of a snapshot's processes, by pid; closes them
// together, a run of consecutive descriptors with one call, when cleared or gone.
class HeldPidfds {
public:
  HeldPidfds() = default;
  HeldPidfds(const HeldPidfds&) = delete;
  HeldPidfds& operator=(const HeldPidfds&) = delete;
  ~HeldPidfds() { clear(); }

  void add(std::uint32_t pid, FdHandle pidfd); // takes the pidfd over
  int find(std::uint32_t pid) const;           // the pidfd held for the pid, or -1
  std::size_t size() const { return byPid_.size(); }
  void clear(); // closes every pidfd held

private:
  std::vector<std::pair<std::uint32_t, int>> byPid_; // (pid, pidfd), sorted by pid
};

// SnapshotState: the latest snapshot of this process.
struct SnapshotState {
  ModuleNames modules;
  HeldPidfds pidfds;                                               // processes held by pidfd
  std::vector<std::pair<std::uint32_t, std::uint64_t>> startTimes; // unheld: (pid, start time)
  std::vector<StatusRecord> records;                               // the records of the latest pass
  std::uint32_t overflowedSize = 0; // size of a call that just overflowed, else 0
  bool procIsOwnNamespace = false;  // /proc gives the ids this process signals by
};

// latestSnapshot: the one state, replaced by every DosQProcStatus.
SnapshotState& latestSnapshot();

// clearSnapshot: forgets every name and process, closing the pidfds held.
void clearSnapshot(SnapshotState& state);

// snapshotStartTime: the start time the snapshot recorded for a pid, or none
// when the pid was not in it or is held by pidfd (startTimes sorted by pid).
std::optional<std::uint64_t> snapshotStartTime(const SnapshotState& state, std::uint32_t pid);
