#include "tests/os/host/snapshot_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <thread>

#include "tests/os/host/clone_child.h"
#include "tests/support/status_reader.h"

std::vector<ListedProcess> takeSnapshot(std::uint32_t fields) {
  if (PortSetStatusFields(fields) != NO_ERROR)
    return {};
  std::uint32_t rc = NO_ERROR;
  bool ended = false;
  return querySnapshot(rc, ended);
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

APIRET holdFromSnapshot(const std::vector<ListedProcess>& listed, pid_t pid) {
  const ListedProcess* record = findListed(listed, static_cast<std::uint32_t>(pid));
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
