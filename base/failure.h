// How quelp fails: one shape for each layer, and one policy for running out
// of memory. Below every layer, so that each may include it; it includes
// nothing of the program.
//
// The shapes:
// - An OS/2 call (os/os2.h), and everything in os/ below the calls, returns
//   an APIRET. On the host, errno is mapped once, by apiretFromErrno, where
//   the system call failed. No OS/2 call lets an exception out.
// - Every other operation that can fail returns a Result.
// - Either way, what an operation made, the code of a failed call and the
//   text of a refusal go through its parameters.
// - A test of a condition returns a bool, and a lookup that may find
//   nothing returns a std::optional.
//
// Out of memory:
// - Memory an operation can do without is taken so that a failure is a
//   value: new (std::nothrow) for a buffer, PortAllocMemory (os/os2.h) for
//   a snapshot's large blocks and the vectors of its allocator
//   (os/port_allocator.h), reserveOrNoMemory or growOrNoMemory for a
//   std::vector, before the elements go in. The
//   operation then answers ERROR_NOT_ENOUGH_MEMORY (an OS/2 call) or
//   Result::NoMemory (above). An OS/2 call takes no memory that could throw:
//   it works in fixed room, or in memory had as above.
// - A no-memory answer the run cannot go on without sets run.outOfMemory
//   (process/run_state.h). That stops the run as a quit does.
// - Everything else (standard containers and strings growing) fails with
//   std::bad_alloc. The reserve that runMain arms (driver/memory_reserve.h)
//   leaves room to throw it. Only runMain catches it, besides
//   reserveOrNoMemory, and takes it as run.outOfMemory.
// - Either way runMain reports "Not enough memory" after what the output
//   holds, and the run ends as RunEnd::OutOfMemory (driver/exit_status.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

// Result: how an operation of the program ended; [[nodiscard]], so that no
// caller drops it unread. (clang-format 14 breaks the line after the
// attribute, hence off.)
// clang-format off
enum class [[nodiscard]] Result {
  Ok,
  Refused,  // the input is not one the operation takes (an expression that does not compile)
  NoMemory, // the memory the operation needs could not be had
  Failed,   // a call of the system failed; the operation's header says where its code went
};
// clang-format on

// reserveOrNoMemory: room for count elements in vector at once; NoMemory,
// the vector unchanged, when it cannot be had.
template <typename T, typename Allocator>
Result reserveOrNoMemory(std::vector<T, Allocator>& vector, std::size_t count) noexcept {
  if (count > vector.max_size())
    return Result::NoMemory;
  try {
    vector.reserve(count);
  } catch (const std::bad_alloc&) {
    return Result::NoMemory;
  }
  return Result::Ok;
}

// growOrNoMemory: room for more elements after the vector's last; when it
// has to grow, the room at least doubles, so that elements added one at a
// time are moved a few times in all. NoMemory, the vector unchanged, when the
// room cannot be had.
template <typename T, typename Allocator>
Result growOrNoMemory(std::vector<T, Allocator>& vector, std::size_t more) noexcept {
  if (more <= vector.capacity() - vector.size())
    return Result::Ok;
  if (more > vector.max_size() - vector.size())
    return Result::NoMemory;
  const std::size_t doubled = vector.capacity() < 8 ? 16 : 2 * vector.capacity();
  return reserveOrNoMemory(vector, std::max(vector.size() + more, doubled));
}
