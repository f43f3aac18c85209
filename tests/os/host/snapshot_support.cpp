#include "tests/os/host/snapshot_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <thread>

#include "os/status_buffer.h"
#include "tests/os/host/clone_child.h"

std::vector<SnapshotRecord> walkRecords(const std::vector<unsigned char>& buffer, bool& ok) {
  using namespace statusLayout;
  std::vector<SnapshotRecord> records;
  const std::span<const unsigned char> bytes{buffer};
  ok = false;
  std::size_t at = readU32(bytes, firstProcessOffset);
  while (at + processRecordSize <= bytes.size()) {
    if (readU32(bytes, at + recordType) == endRecordType) {
      ok = true;
      break;
    }
    SnapshotRecord record{};
    record.pid = readU16(bytes, at + pidLow) | std::uint32_t{readU16(bytes, at + pidHigh)} << 16;
    record.parentPid =
        readU16(bytes, at + parentPidLow) | std::uint32_t{readU16(bytes, at + parentPidHigh)} << 16;
    record.moduleHandle = readU16(bytes, at + moduleHandle);
    char name[CCHMAXPATH] = {};
    record.moduleQueryFailed = DosQueryModuleName(record.moduleHandle, sizeof name, name) != 0;
    if (!record.moduleQueryFailed)
      record.moduleName = name;
    records.push_back(record);
    const std::size_t next =
        readU32(bytes, at + threadOffset) + threadRecordSize * readU16(bytes, at + threadCount);
    if (next <= at)
      break;
    at = next;
  }
  return records;
}

std::vector<SnapshotRecord> takeSnapshot(std::uint32_t fields) {
  if (PortSetStatusFields(fields) != NO_ERROR)
    return {};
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

const SnapshotRecord* findRecord(const std::vector<SnapshotRecord>& records, std::uint32_t pid) {
  for (const SnapshotRecord& record : records)
    if (record.pid == pid)
      return &record;
  return nullptr;
}

bool waitUntilExec(pid_t pid, const std::string& program) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  for (int attempt = 0; attempt < 500; ++attempt) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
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

pid_t giveIdToNewChild(Children& children, pid_t old, const std::string& program) {
  ::kill(old, SIGKILL);
  children.waitEnd(old);
  return cloneChild(old, [&] {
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
