// What the host keeps for PortAllocMemory and PortFreeMemory (os/host/port_memory.cpp): the chunks
// of large pages that blocks of 64 KiB and more are cut from.
#pragma once

#include <cstddef>

// MemoryChunk: one mapping; blocks are cut from its start in turn.
struct MemoryChunk {
  unsigned char* base = nullptr; // nullptr: a free entry
  std::size_t size = 0;          // bytes mapped, whole large pages
  std::size_t used = 0;          // the next block begins here
  std::size_t live = 0;          // blocks given out and not given back
};

// PortMemory: the chunks in use or emptied for reuse. Few live at once: a
// snapshot's blocks fit two or three.
struct PortMemory {
  MemoryChunk chunks[16];
};
