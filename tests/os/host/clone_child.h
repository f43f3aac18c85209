// Children with an id of the test's choosing (clone3 with set_tid), for the
// cases that need a large id or an id given to a new process; root only.
#pragma once

#include <cstdint>
#include <functional>
#include <sys/types.h>

// cloneChild: a child with id wanted (0: any) that runs body and then ends;
// its id, or -1 with errno (EEXIST: the id is taken).
pid_t cloneChild(pid_t wanted, const std::function<void()>& body);

// PidMaxAtLeast: raises the system's pid_max to at least the value while it
// lives, then sets it back. Raised, new processes still get the low ids that
// follow the last one given; only a chosen id goes beyond.
struct PidMaxAtLeast {
  explicit PidMaxAtLeast(std::uint32_t minimum);
  ~PidMaxAtLeast();
  PidMaxAtLeast(const PidMaxAtLeast&) = delete;
  PidMaxAtLeast& operator=(const PidMaxAtLeast&) = delete;
  std::uint32_t original = 0; // 0 when it could not be read
  bool raised = false;
};
