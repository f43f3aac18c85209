// PortAllocMemory and PortFreeMemory on the simulated system: plain
// allocation, so that a sanitizer sees every block.
#include <cstdint>
#include <cstdlib>

#include "os/os2.h"

APIRET PortAllocMemory(void** memory, std::uint64_t size) noexcept {
  if (memory == nullptr || size == 0)
    return ERROR_INVALID_PARAMETER;
  // No block can be that large; a sanitizer's malloc would stop the run.
  if (size > PTRDIFF_MAX)
    return ERROR_NOT_ENOUGH_MEMORY;
  void* const block = std::malloc(static_cast<std::size_t>(size));
  if (block == nullptr)
    return ERROR_NOT_ENOUGH_MEMORY;
  *memory = block;
  return NO_ERROR;
}

void PortFreeMemory(void* memory, std::uint64_t) noexcept {
  std::free(memory);
}
