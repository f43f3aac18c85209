/*
 * Runs copies of /bin/sleep as children, decodes the status buffer that lists processes, and
 * checks whether a signal ended a child. A snapshot goes from takeSnapshot through walkRecords
 * into SnapshotRecord values, which findRecord searches by pid and holdFromSnapshot passes on to
 * PortHoldProcess. A child's id stays taken until the child is reaped, so the order of kill, reap
 * and new start matters to the functions that reuse an id.
 */
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "clone_child.h"
#include "os/os2.h"
#include "os/status_buffer.h"

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quelp-hostos-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    std::abort();
  // The exe link in /proc holds the resolved path, so a directory reached through a symbolic link
  // would never match in waitUntilExec.
  path = std::filesystem::canonical(pattern).string();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void copySleep(const std::string& path) {
  std::filesystem::copy_file("/bin/sleep", path);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all |
                                         std::filesystem::perms::group_exec |
                                         std::filesystem::perms::others_exec);
}

SleepChild::SleepChild(const std::string& program) {
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("600"), nullptr};
  // posix_spawn returns after the exec, so the exe link already names program.
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
    pid = -1;
}

SleepChild::~SleepChild() {
  if (pid > 0 && !reaped) {
    // Our own unreaped child: its id cannot have passed to another process.
    ::kill(pid, SIGKILL);
    reap();
  }
}

int SleepChild::reap() {
  int status = 0;
  // Only an interrupted wait is repeated; any other failure ends the loop and returns status 0.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  reaped = true;
  return status;
}

bool SleepChild::running() const {
  siginfo_t info{};
  // With WNOHANG the call succeeds and leaves si_pid 0 while the child runs; WNOWAIT leaves an
  // ended child for reap to collect.
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

std::vector<SnapshotRecord> walkRecords(const std::vector<unsigned char>& buffer, bool& ok) {
  using namespace statusLayout;
  std::vector<SnapshotRecord> records;
  const std::span<const unsigned char> bytes{buffer};
  ok = false;
  std::size_t at = readU32(bytes, firstProcessOffset);
  // Only the end record sets ok, so running out of bytes leaves it false.
  while (at + processRecordSize <= bytes.size()) {
    if (readU32(bytes, at + recordType) == endRecordType) {
      ok = true;
      break;
    }
    SnapshotRecord record{};
    // The id is stored in two 16-bit halves: low 0x86A0 and high 1 give 100000.
    record.pid = readU16(bytes, at + pidLow) | std::uint32_t{readU16(bytes, at + pidHigh)} << 16;
    record.parentPid =
        readU16(bytes, at + parentPidLow) | std::uint32_t{readU16(bytes, at + parentPidHigh)} << 16;
    record.moduleHandle = readU16(bytes, at + moduleHandle);
    char name[CCHMAXPATH] = {};
    record.moduleQueryFailed = DosQueryModuleName(record.moduleHandle, sizeof name, name) != 0;
    if (!record.moduleQueryFailed)
      record.moduleName = name;
    records.push_back(record);
    // The next process record begins right after this one's thread records.
    const std::size_t next =
        readU32(bytes, at + threadOffset) + threadRecordSize * readU16(bytes, at + threadCount);
    // An offset that does not lead forward would keep the walk going round for ever.
    if (next <= at)
      break;
    at = next;
  }
  return records;
}

std::vector<SnapshotRecord> takeSnapshot(std::uint32_t fields) {
  if (PortSetStatusFields(fields) != NO_ERROR)
    return {};
  // The size doubles after each overflow, from 65280 up to 66846720, the last one within 64 MiB.
  for (std::size_t size = 65280; size <= 64u << 20; size *= 2) {
    std::vector<unsigned char> buffer(size);
    const APIRET rc = DosQProcStatus(buffer.data(), static_cast<std::uint32_t>(size));
    if (rc == ERROR_BUFFER_OVERFLOW)
      continue;
    if (rc != NO_ERROR)
      return {};
    bool ok = false;
    return walkRecords(buffer, ok);
  }
  return {};
}

// The result points into records, so it is valid only while that vector lives unchanged.
const SnapshotRecord* findRecord(const std::vector<SnapshotRecord>& records, std::uint32_t pid) {
  for (const SnapshotRecord& record : records)
    if (record.pid == pid)
      return &record;
  return nullptr;
}

std::string programNotation(std::string path) {
  for (char& byte : path)
    if (byte == '/')
      byte = '\\';
  return path;
}

bool waitUntilExec(pid_t pid, const std::string& program) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  for (int attempt = 0; attempt < 500; ++attempt) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    // readlink writes no closing zero, so the length marks the end of the text.
    if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == program)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

APIRET holdFromSnapshot(const std::vector<SnapshotRecord>& records, pid_t pid) {
  const SnapshotRecord* record = findRecord(records, static_cast<std::uint32_t>(pid));
  if (record == nullptr)
    return ERROR_INVALID_PROCID;
  return PortHoldProcess(record->pid, record->moduleName.c_str());
}

// Reaping through old also sets its reaped flag; otherwise its destructor would kill the new
// process, which has the same id. Ending the new child is left to the caller.
pid_t giveIdToNewChild(SleepChild& old, const std::string& program) {
  const pid_t id = old.pid;
  ::kill(id, SIGKILL);
  old.reap();
  return cloneChild(id, [&] {
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("600"), nullptr};
    ::execv(program.c_str(), argv);
  });
}

void expectUntouchedThenEnd(pid_t child) {
  siginfo_t info{};
  EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT), 0);
  EXPECT_EQ(info.si_pid, 0) << "process " << child << " was signalled";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}
