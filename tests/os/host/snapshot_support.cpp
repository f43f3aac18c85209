/*
 * Takes process snapshots and provides child processes in known states for the host tests.
 * takeSnapshot sets which fields and processes are read before it queries, and the other snapshot
 * functions work on the records it returns. takeScopedAlike compares a narrow snapshot with a
 * whole one, and holdFromSnapshot passes a record's own pid and name to the hold. The child
 * functions depend on order: an old process is reaped before its id is given out again, and a
 * child is inspected without being reaped before it is killed.
 */
#include "tests/os/host/snapshot_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <thread>

#include "tests/os/host/clone_child.h"
#include "tests/support/status_reader.h"

std::vector<ListedProcess> takeSnapshot(std::uint32_t fields,
                                        const std::vector<std::uint32_t>& scope) {
  if (PortSetStatusFields(fields, scope.data(), static_cast<std::uint32_t>(scope.size())) !=
      NO_ERROR)
    return {};
  std::uint32_t rc = NO_ERROR;
  bool ended = false;
  return querySnapshot(rc, ended);
}

std::vector<ListedProcess> takeScopedAlike(const std::vector<ListedProcess>& whole,
                                           const std::vector<std::uint32_t>& pids,
                                           std::uint32_t fields) {
  const std::vector<ListedProcess> scoped = takeSnapshot(fields | PSF_SCOPE, pids);
  // Two loops check both directions: this one that nothing beyond pids is listed, the next that
  // each pid is present in both snapshots or absent from both.
  for (const ListedProcess& record : scoped)
    EXPECT_NE(std::find(pids.begin(), pids.end(), record.pid), pids.end())
        << "process " << record.pid << " is outside the scope";
  for (const std::uint32_t pid : pids) {
    const ListedProcess* expected = findListed(whole, pid);
    const ListedProcess* read = findListed(scoped, pid);
    EXPECT_EQ(read != nullptr, expected != nullptr) << "process " << pid;
    if (read == nullptr || expected == nullptr)
      continue;
    EXPECT_EQ(read->parentPid, expected->parentPid) << pid;
    EXPECT_EQ(read->moduleName, expected->moduleName) << pid;
    EXPECT_EQ(read->moduleQueryFailed, expected->moduleQueryFailed) << pid;
  }
  return scoped;
}

bool waitUntilExec(pid_t pid, const std::string& program) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  for (int attempt = 0; attempt < 500; ++attempt) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    // readlink writes no terminator and returns -1 on failure, so the length is tested before it
    // bounds the string.
    if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == program)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

APIRET holdFromSnapshot(const std::vector<ListedProcess>& listed, pid_t pid) {
  const ListedProcess* record = findListed(listed, static_cast<std::uint32_t>(pid));
  if (record == nullptr)
    return ERROR_INVALID_PROCID;
  return PortHoldProcess(record->pid, record->moduleName.c_str());
}

pid_t giveIdToNewChild(Children& children, pid_t old, const std::string& program) {
  ::kill(old, SIGKILL);
  // A killed process keeps its id until it is reaped, so cloning before this wait would find the
  // id taken.
  children.waitEnd(old);
  return cloneChild(old, [&] {
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("600"), nullptr};
    ::execv(program.c_str(), argv);
  });
}

void expectUntouchedThenEnd(pid_t child) {
  siginfo_t info{};
  // WNOHANG leaves si_pid at 0 while the child still runs, and WNOWAIT keeps an ended child
  // reapable for the waitpid below.
  EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT), 0);
  EXPECT_EQ(info.si_pid, 0) << "process " << child << " was signalled";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

rlimit descriptorsFree(const rlimit& saved, int spare) {
  // dup returns the lowest free descriptor. With 0 to 4 open it gives 5, and the limit becomes 6
  // with no spare, since a limit is one above the highest descriptor allowed.
  const int lowest = ::dup(0);
  if (lowest < 0)
    return {RLIM_INFINITY, saved.rlim_max};
  ::close(lowest);
  return {static_cast<rlim_t>(lowest + 1 + spare), saved.rlim_max};
}
