// What the host platform keeps of its latest process snapshot: the records
// of the pass, the module names behind the handles it wrote, and the one
// process held for a kill.
#pragma once

#include <cstdint>
#include <dirent.h>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "os/host/code_page.h"
#include "os/host/fd_handle.h"
#include "os/host/process_read.h"
#include "os/lead_bytes.h"
#include "os/port_allocator.h"
#include "os/status_buffer.h"

// noModuleHandle: the handle of no module; DosQueryModuleName refuses it.
inline constexpr std::uint16_t noModuleHandle = 0;

// ModuleNames: module names and their handles; as on OS/2, processes that run
// the same module share one handle. Every array grows by growOrNoMemory
// (base/failure.h), so that every allocation can fail softly.
struct ModuleNames {
  std::vector<char> bytes;             // the names, each NUL-terminated
  std::vector<std::uint32_t> offsets;  // handle h names bytes from offsets[h - 1]
  std::vector<std::uint16_t> slots;    // hash table of handles, 0 for a free slot
  std::uint16_t last = noModuleHandle; // the handle internModuleName gave last
};

// internModuleName: the handle of the name in handle, the same for the same
// name, noModuleHandle once all handles from 1 to 65535 are given out;
// NO_ERROR, or ERROR_NOT_ENOUGH_MEMORY (handle untouched).
APIRET internModuleName(ModuleNames& modules, std::string_view name, std::uint16_t& handle);

// findModuleName: the name behind a handle, or none.
std::optional<std::string_view> findModuleName(const ModuleNames& modules, std::uint32_t handle);

// ProcessIdentity: what proves, at a hold, that a process is the one the
// snapshot read; one per record, in the same order.
struct ProcessIdentity {
  std::uint64_t inode;      // d_ino of its /proc entry as the pass listed it (st_ino of the
                            // directory opened, for a pass of a scope)
  std::uint16_t executable; // handle in SnapshotState::executables; noModuleHandle: none
};

// HeldProcess: the process pinned for the next kill.
struct HeldProcess {
  std::uint32_t pid = 0;            // 0: none held
  FdHandle directory{-1};           // its /proc/PID, which stays with that process
  FdHandle exeLink{-1};             // its exe link (O_PATH), read again at the kill
  std::uint16_t executable = 0;     // what it ran when held, in SnapshotState::executables
  std::optional<FileId> unreadFile; // an exe link the snapshot could not read, too long to
                                    // read: the file it named when held, proven at the kill
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// ProcRoot: the /proc a pass read, kept open so that every hold reaches the
// processes through it and no /proc mounted since.
struct ProcRoot {
  DirHandle listing;              // opened by the pass
  bool known = false;             // device and ownPid read (on the first hold)
  std::uint64_t device = 0;       // its device
  std::uint32_t ownPid = 0;       // this process's id as it numbers it; 0 if unknown
  std::optional<bool> callersIds; // it numbers processes as this process's pid namespace
                                  // does; read on the first kill that keeps its process
};

// SnapshotState: the latest snapshot of this process, a part of the port's
// state (os/host/port_state.h).
struct SnapshotState {
  ModuleNames modules;
  ModuleNames executables; // what named each module, as the kernel gave it
  // One entry a process each, in the platform's large pages (os/port_allocator.h).
  PortVector<StatusRecord> records;       // the records of the latest pass
  PortVector<ProcessIdentity> identities; // one per record
  PortVector<std::uint64_t> startTimes;   // one per record, clock ticks since boot; 0 where
                                          // no stat line was read (parent ids not asked for)
  bool recordsByPid = true;               // the records ascend by pid (as /proc lists them)
  std::uint64_t beginTick = 0;            // the clock tick since boot in which the pass began
  std::uint32_t overflowedSize = 0;       // size of a call that just overflowed, else 0
  APIRET passError = NO_ERROR;            // what left a process out of the latest pass
  CodePageOnDemand charset; // the code page the latest pass read names by, if it needed one
  ProcRoot proc;            // the /proc the latest pass read
};

// clearSnapshot: forgets every record and name, keeping their room.
void clearSnapshot(SnapshotState& state);

// findRecord: the index of the record with the pid, or none.
std::optional<std::size_t> findRecord(const SnapshotState& state, std::uint32_t pid);
