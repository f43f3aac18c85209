// PodVector: a growable array of plain records whose growth reports a
// failed allocation as ERROR_NOT_ENOUGH_MEMORY instead of throwing, so that
// a snapshot taken short of memory fails with a return code rather than
// ending the run (the soft side of the out-of-memory policy, base/failure.h).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

#include "os/os2.h"

template <typename T> class PodVector {
  static_assert(std::is_trivially_copyable_v<T>, "elements are moved with memcpy");

public:
  PodVector() = default;
  PodVector(const PodVector&) = delete;
  PodVector& operator=(const PodVector&) = delete;
  ~PodVector() { std::free(data_); }
  void swap(PodVector& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t at) { return data_[at]; }
  const T& operator[](std::size_t at) const { return data_[at]; }
  std::span<T> span() { return {data_, size_}; }
  std::span<const T> span() const { return {data_, size_}; }

  // reserve: room for at least capacity elements; ERROR_NOT_ENOUGH_MEMORY
  // when it cannot be had.
  APIRET reserve(std::size_t capacity) {
    if (capacity <= capacity_)
      return NO_ERROR;
    if (capacity > SIZE_MAX / sizeof(T))
      return ERROR_NOT_ENOUGH_MEMORY;
    void* grown = std::realloc(data_, capacity * sizeof(T));
    if (grown == nullptr)
      return ERROR_NOT_ENOUGH_MEMORY;
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
    return NO_ERROR;
  }
  // push: appends one element, doubling the room when full;
  // ERROR_NOT_ENOUGH_MEMORY when the room could not grow (the array is then
  // unchanged).
  APIRET push(const T& value) {
    if (size_ == capacity_) {
      if (const APIRET rc = reserve(capacity_ < 16 ? 16 : capacity_ * 2); rc != NO_ERROR)
        return rc;
    }
    std::memcpy(static_cast<void*>(data_ + size_), &value, sizeof(T));
    ++size_;
    return NO_ERROR;
  }
  // append: appends count elements; ERROR_NOT_ENOUGH_MEMORY, unchanged, when
  // there is no room.
  APIRET append(const T* values, std::size_t count) {
    if (size_ + count > capacity_) {
      std::size_t capacity = capacity_ < 16 ? 16 : capacity_;
      while (capacity < size_ + count)
        capacity *= 2;
      if (const APIRET rc = reserve(capacity); rc != NO_ERROR)
        return rc;
    }
    if (count != 0)
      std::memcpy(static_cast<void*>(data_ + size_), values, count * sizeof(T));
    size_ += count;
    return NO_ERROR;
  }
  // resize: size elements, new ones zeroed; ERROR_NOT_ENOUGH_MEMORY,
  // unchanged, when there is no room.
  APIRET resize(std::size_t size) {
    if (const APIRET rc = reserve(size); rc != NO_ERROR)
      return rc;
    if (size > size_)
      std::memset(static_cast<void*>(data_ + size_), 0, (size - size_) * sizeof(T));
    size_ = size;
    return NO_ERROR;
  }
  void clear() { size_ = 0; } // keeps the room for the next pass

private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};
