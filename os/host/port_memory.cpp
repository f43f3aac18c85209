// PortAllocMemory and PortFreeMemory on the host. A page fault costs far
// more than the zeroing of its page on a paravirtualised machine (about
// 8.5 us for 4 KiB; a 2 MiB page about 100 us in all), and a snapshot writes
// every page of its table, its status buffer and the pass's arrays. So blocks
// of 64 KiB and more are cut in turn from chunks of whole 2 MiB pages advised
// for transparent huge pages, where a snapshot's blocks share a few large
// pages; smaller ones, which a run of a few processes makes, come from
// malloc, so that no such run pays for a large page, with their whole pages
// filled in one call. Nothing is zeroed: the pages a large block never
// writes stay untouched.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

#include "os/host/memory_state.h"
#include "os/host/port_state.h"
#include "os/os2.h"

namespace {

constexpr std::size_t largePage = std::size_t{2} << 20;
constexpr std::size_t smallestPooled = std::size_t{64} << 10;
constexpr std::size_t smallestChunk = 2 * largePage;
constexpr std::size_t blockAlignment = 64;

std::size_t roundUp(std::size_t value, std::size_t unit) {
  return (value + unit - 1) / unit * unit;
}

// mapChunk: a fresh chunk of at least size bytes, aligned to a large page
// so that every large page of it can be one; nullptr when there is no room.
MemoryChunk* mapChunk(PortMemory& memory, std::size_t size) {
  MemoryChunk* entry = nullptr;
  for (MemoryChunk& chunk : memory.chunks)
    if (chunk.base == nullptr) {
      entry = &chunk;
      break;
    }
  if (entry == nullptr)
    return nullptr;
  const std::size_t length = std::max(smallestChunk, roundUp(size, largePage));
  void* const mapped = ::mmap(nullptr, length + largePage, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED)
    return nullptr;
  auto* const start = static_cast<unsigned char*>(mapped);
  auto* const base =
      reinterpret_cast<unsigned char*>(roundUp(reinterpret_cast<std::uintptr_t>(start), largePage));
  if (base != start)
    ::munmap(start, static_cast<std::size_t>(base - start));
  if (const std::size_t tail = largePage - static_cast<std::size_t>(base - start); tail != 0)
    ::munmap(base + length, tail);
  // Where the system has no huge pages, small ones serve as well.
  ::madvise(base, length, MADV_HUGEPAGE);
  *entry = MemoryChunk{base, length, 0, 0};
  return entry;
}

// cut: a block of size bytes (a multiple of blockAlignment) from the chunk.
void* cut(MemoryChunk& chunk, std::size_t size) {
  unsigned char* const block = chunk.base + chunk.used;
  chunk.used += size;
  ++chunk.live;
  return block;
}

void* takePooled(PortMemory& memory, std::size_t size) {
  // The room left in a chunk in use, else a chunk emptied before (its pages
  // are there already), else a new one.
  for (MemoryChunk& chunk : memory.chunks)
    if (chunk.base != nullptr && chunk.live != 0 && chunk.size - chunk.used >= size)
      return cut(chunk, size);
  for (MemoryChunk& chunk : memory.chunks)
    if (chunk.base != nullptr && chunk.live == 0 && chunk.size >= size)
      return cut(chunk, size);
  MemoryChunk* const chunk = mapChunk(memory, size);
  return chunk != nullptr ? cut(*chunk, size) : nullptr;
}

// populate: the whole small pages of a block written in, all at once. The
// growing arrays and the first status buffer of a snapshot come from malloc
// and are written to their ends; one call fills their new pages for about a
// twentieth of what a fault a page costs. Where the call is not known (before
// Linux 5.14) or fails, the pages fault in as they are written.
void populate(void* block, std::size_t size) {
  constexpr std::size_t smallPage = 4096;
  if (size < 2 * smallPage)
    return;
  const auto start = roundUp(reinterpret_cast<std::uintptr_t>(block), smallPage);
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) / smallPage * smallPage;
  if (end > start)
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

} // namespace

APIRET PortAllocMemory(void** memory, std::uint64_t size) noexcept {
  if (memory == nullptr || size == 0)
    return ERROR_INVALID_PARAMETER;
  if (size > PTRDIFF_MAX)
    return ERROR_NOT_ENOUGH_MEMORY;
  void* block = nullptr;
  if (size >= smallestPooled)
    block = takePooled(portState().memory, roundUp(static_cast<std::size_t>(size), blockAlignment));
  // No chunk to be had (too many, or no room for one): malloc may still serve.
  if (block == nullptr) {
    block = std::malloc(static_cast<std::size_t>(size));
    if (block == nullptr)
      return ERROR_NOT_ENOUGH_MEMORY;
    populate(block, static_cast<std::size_t>(size));
  }
  *memory = block;
  return NO_ERROR;
}

void PortFreeMemory(void* memory, std::uint64_t size) noexcept {
  if (memory == nullptr)
    return;
  auto* const block = static_cast<unsigned char*>(memory);
  if (size >= smallestPooled)
    for (MemoryChunk& chunk : portState().memory.chunks)
      if (chunk.base != nullptr && block >= chunk.base && block < chunk.base + chunk.size) {
        // The last block gives its room back; an emptied chunk all of it.
        if (block + roundUp(static_cast<std::size_t>(size), blockAlignment) ==
            chunk.base + chunk.used)
          chunk.used = static_cast<std::size_t>(block - chunk.base);
        if (--chunk.live == 0)
          chunk.used = 0;
        return;
      }
  std::free(memory);
}
