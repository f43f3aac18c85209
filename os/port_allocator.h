// PortAllocator: a standard allocator over PortAllocMemory, for the arrays a
// snapshot fills, one entry per process, so that they share the platform's
// large pages. Like std::allocator it throws std::bad_alloc when the memory
// cannot be had; reserveOrNoMemory (base/failure.h) makes that a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "os/os2.h"

template <typename T> struct PortAllocator {
  using value_type = T;

  PortAllocator() = default;
  template <typename U> PortAllocator(const PortAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    void* memory = nullptr;
    if (count > SIZE_MAX / sizeof(T) || PortAllocMemory(&memory, count * sizeof(T)) != NO_ERROR)
      throw std::bad_alloc();
    return static_cast<T*>(memory);
  }

  void deallocate(T* memory, std::size_t count) noexcept {
    PortFreeMemory(memory, count * sizeof(T));
  }

  friend bool operator==(const PortAllocator&, const PortAllocator&) = default;
};

template <typename T> using PortVector = std::vector<T, PortAllocator<T>>;
