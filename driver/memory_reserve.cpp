#include "driver/memory_reserve.h"

#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t reserveSize = 32 * 1024;

char* reserve = nullptr;

// releaseReserve: called by operator new when an allocation fails; frees the
// reserve and gives up at once, so that the exception finds room and no
// later allocation lives on the reserve's memory.
void releaseReserve() {
  std::free(reserve);
  reserve = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

} // namespace

void armMemoryReserve() {
  if (reserve != nullptr)
    return;
  reserve = static_cast<char*>(std::malloc(reserveSize));
  if (reserve != nullptr)
    std::set_new_handler(releaseReserve);
}

// AddressSanitizer supplies every form of operator new itself, and matches
// each allocation with its own form of delete.
#if !defined(__SANITIZE_ADDRESS__)
// The runtime's operator delete frees what malloc gave, as its own
// operator new takes its memory from malloc.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
#endif
