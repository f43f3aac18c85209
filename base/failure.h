// How quelp fails: one shape for each layer, and one policy for running out
// of memory. Below every layer, so that each may include it; it includes
// nothing of the program.
//
// The OS layer (os/os2.h) answers with its calls' return codes, and no OS/2
// call lets an exception out. Below the calls os/ keeps that shape: an
// operation that can fail returns an APIRET (on the host the errno mapped
// once, by apiretFromErrno, where the system call failed) and hands what it
// made through out-parameters. A test stays a bool, and a parse or a lookup
// that may find nothing (a stat line's fields, a handle's name) answers
// with a std::optional. The simulated system's fixture reader, which reads
// the tests' own input rather than a system, returns a Result (Refused, the
// message in an out-parameter). The program's own operations (driver/,
// process/, match/) that can fail return a Result and hand what they made
// through their parameters. A test (matches, selects, outputFailed) stays a
// bool, and an operation whose outcomes are more than done and not done
// names them in an enum of its own (ModuleMatch). queryProcessTable alone
// answers with the status call's code, since that code is what the run
// reports.
//
// Out of memory:
// - Memory an operation can do without is taken so that a failure is a
//   value: new (std::nothrow) for a buffer, PodVector for a growable array
//   of records on the host, reserveOrNoMemory for a std::vector. The
//   operation then gives its no-memory answer: ERROR_NOT_ENOUGH_MEMORY from
//   an OS/2 call, Result::NoMemory (or the failure its header names) above.
//   An OS/2 call takes no memory that could throw: it works in fixed room,
//   or in memory had as above.
// - A no-memory answer the run cannot go on without sets run.outOfMemory
//   (process/run_state.h), which stops the run as a quit does.
// - Everything else (standard containers and strings growing) fails with
//   std::bad_alloc, which the reserve runMain arms (driver/memory_reserve.h)
//   leaves room to throw. Only runMain catches it, besides reserveOrNoMemory,
//   and takes it as run.outOfMemory. Either way runMain reports "Not enough
//   memory" after what the output holds and ends the run with ExitNoMemory,
//   or the last pid under /R.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

// Result: how an operation of the program ended; [[nodiscard]], so that no
// caller drops it unread. (clang-format 14 breaks the line after the
// attribute, hence off.)
// clang-format off
enum class [[nodiscard]] Result {
  Ok,       // done
  Refused,  // the input is not one the operation takes (an expression that does not compile)
  NoMemory, // the memory the operation needs could not be had
  Failed,   // a call of the system failed; the operation's header says where its code went
};
// clang-format on

// reserveOrNoMemory: room for count elements in vector at once; NoMemory,
// the vector unchanged, when it cannot be had.
template <typename T> Result reserveOrNoMemory(std::vector<T>& vector, std::size_t count) noexcept {
  if (count > vector.max_size())
    return Result::NoMemory;
  try {
    vector.reserve(count);
  } catch (const std::bad_alloc&) {
    return Result::NoMemory;
  }
  return Result::Ok;
}
