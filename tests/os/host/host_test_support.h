// What the host platform's tests share: temporary directories, copies of
// /bin/sleep started as children, a snapshot walked from the buffer, and the
// check that a kill refuses an id given to a newer process.
#pragma once

#include <cstdint>

#include "os/os2.h"
#include <string>
#include <sys/types.h>
#include <vector>

// TempDir: a fresh directory (its real path, links resolved), removed with
// everything in it when the object goes.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
};

// copySleep: copies /bin/sleep to path, executable.
void copySleep(const std::string& path);

// SleepChild: a child running the program at path with "600"; killed and
// reaped when the object goes, unless reap() was called.
struct SleepChild {
  explicit SleepChild(const std::string& program);
  ~SleepChild();
  SleepChild(const SleepChild&) = delete;
  SleepChild& operator=(const SleepChild&) = delete;
  // reap: waits for the child's end; its wait status.
  int reap();
  // running: the child has not ended (it is not even a zombie).
  bool running() const;
  pid_t pid = -1;
  bool reaped = false;
};

// SnapshotRecord: one process record of the buffer, with its module name.
struct SnapshotRecord {
  std::uint32_t pid;
  std::uint32_t parentPid;
  std::uint16_t moduleHandle;
  std::string moduleName; // empty when DosQueryModuleName failed
  bool moduleQueryFailed;
};

// walkRecords: the records of a filled buffer, in order, the end record
// reached within it (ok false when a record leaves the buffer).
std::vector<SnapshotRecord> walkRecords(const std::vector<unsigned char>& buffer, bool& ok);

// takeSnapshot: DosQProcStatus with a buffer that grows until the records
// fit, walked; empty when the call fails otherwise. Parent ids are read
// unless fields says otherwise.
std::vector<SnapshotRecord> takeSnapshot(std::uint32_t fields = PSF_MODULES | PSF_PARENTS);

// findRecord: the record of a pid, or null.
const SnapshotRecord* findRecord(const std::vector<SnapshotRecord>& records, std::uint32_t pid);

// programNotation: the path with every '/' turned into '\'.
std::string programNotation(std::string path);

// waitUntilExec: waits up to 5 s until /proc/PID/exe names program.
bool waitUntilExec(pid_t pid, const std::string& program);

// holdFromSnapshot: PortHoldProcess for the pid with the module name the
// latest snapshot gave it (303 when the snapshot has no such record).
APIRET holdFromSnapshot(const std::vector<SnapshotRecord>& records, pid_t pid);

// giveIdToNewChild: kills and reaps old, then starts a child running program
// with old's id (clone3, root only); its id, or -1 with errno (EEXIST: the id
// was taken by another process meanwhile).
pid_t giveIdToNewChild(SleepChild& old, const std::string& program);

// expectUntouchedThenEnd: the child was not signalled; then kills and reaps it.
void expectUntouchedThenEnd(pid_t child);
