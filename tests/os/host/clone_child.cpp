/*
 * Starts a child through the raw clone3 system call, and rewrites the kernel's pid_max for as long
 * as an object lives.
 */
#include "tests/os/host/clone_child.h"

#include <csignal>
#include <fstream>
#include <linux/sched.h>
#include <sys/syscall.h>
#include <unistd.h>

pid_t cloneChild(pid_t wanted, const std::function<void()>& body) {
  clone_args args{};
  args.exit_signal = SIGCHLD;
  pid_t ids[1] = {wanted};
  if (wanted != 0) {
    args.set_tid = reinterpret_cast<std::uintptr_t>(ids);
    args.set_tid_size = 1;
  }
  const long pid = ::syscall(SYS_clone3, &args, sizeof args);
  if (pid == 0) {
    // The child has its own copy of memory, as after fork; it gets past body when an exec there
    // fails, and _exit then skips the test's exit handlers.
    body();
    ::_exit(127);
  }
  return static_cast<pid_t>(pid);
}

namespace {
constexpr const char* pidMaxPath = "/proc/sys/kernel/pid_max";
}

PidMaxAtLeast::PidMaxAtLeast(std::uint32_t minimum) {
  std::ifstream in(pidMaxPath);
  if (!(in >> original)) {
    original = 0;
    return;
  }
  if (original >= minimum)
    return;
  std::ofstream out(pidMaxPath);
  raised = static_cast<bool>(out << minimum << '\n' << std::flush);
}

PidMaxAtLeast::~PidMaxAtLeast() {
  if (raised) {
    std::ofstream out(pidMaxPath);
    out << original << '\n';
  }
}
