// PodVector: a growable array of plain records whose growth reports a
// failed allocation as false instead of throwing, so that a snapshot taken
// short of memory fails with a return code rather than ending the run (the
// soft side of the out-of-memory policy, base/failure.h).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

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

  // reserve: room for at least capacity elements; false when it cannot be had.
  bool reserve(std::size_t capacity) {
    if (capacity <= capacity_)
      return true;
    if (capacity > SIZE_MAX / sizeof(T))
      return false;
    void* grown = std::realloc(data_, capacity * sizeof(T));
    if (grown == nullptr)
      return false;
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
    return true;
  }
  // push: appends one element, doubling the room when full; false when the
  // room could not grow (the array is then unchanged).
  bool push(const T& value) {
    if (size_ == capacity_ && !reserve(capacity_ < 16 ? 16 : capacity_ * 2))
      return false;
    std::memcpy(static_cast<void*>(data_ + size_), &value, sizeof(T));
    ++size_;
    return true;
  }
  // append: appends count elements; false, unchanged, when there is no room.
  bool append(const T* values, std::size_t count) {
    if (size_ + count > capacity_) {
      std::size_t capacity = capacity_ < 16 ? 16 : capacity_;
      while (capacity < size_ + count)
        capacity *= 2;
      if (!reserve(capacity))
        return false;
    }
    if (count != 0)
      std::memcpy(static_cast<void*>(data_ + size_), values, count * sizeof(T));
    size_ += count;
    return true;
  }
  // resize: size elements, new ones zeroed; false, unchanged, when there is no room.
  bool resize(std::size_t size) {
    if (!reserve(size))
      return false;
    if (size > size_)
      std::memset(static_cast<void*>(data_ + size_), 0, (size - size_) * sizeof(T));
    size_ = size;
    return true;
  }
  void clear() { size_ = 0; } // keeps the room for the next pass

private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};
