// What the host platform's tests share: temporary directories, copies of
// /bin/sleep started as children, a snapshot walked from the buffer, and the
// check that a kill refuses an id given to a newer process.
#pragma once

#include <cstdint>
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
// fit, walked; empty when the call fails otherwise.
std::vector<SnapshotRecord> takeSnapshot();

// findRecord: the record of a pid, or null.
const SnapshotRecord* findRecord(const std::vector<SnapshotRecord>& records, std::uint32_t pid);

// programNotation: the path with every '/' turned into '\'.
std::string programNotation(std::string path);

// waitUntilExec: waits up to 5 s until /proc/PID/exe names program.
bool waitUntilExec(pid_t pid, const std::string& program);

// expectReusedIdRefused: kills and reaps old, gives its id to a new child running program
// (clone3, root only), and expects DosKillProcess of the id refused and the new child
// untouched; the test is skipped when another process takes the id first.
void expectReusedIdRefused(SleepChild& old, const std::string& program);
