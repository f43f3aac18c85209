// What the fuzz targets share: a reader that cuts fields off the fuzzer's
// bytes, exact-size copies so that AddressSanitizer sees every byte read past
// a text, and the check that turns a broken promise into a crash.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "match/double_byte.h"

// FuzzInput: the bytes not yet taken, front first.
struct FuzzInput {
  std::span<const unsigned char> rest;

  // takeByte: the next byte, 0 once the input is used up.
  unsigned char takeByte() {
    if (rest.empty())
      return 0;
    const unsigned char byte = rest.front();
    rest = rest.subspan(1);
    return byte;
  }

  // takeBytes: up to n bytes, fewer at the end of the input.
  std::span<const unsigned char> takeBytes(std::size_t n) {
    const std::span<const unsigned char> taken = rest.first(std::min(n, rest.size()));
    rest = rest.subspan(taken.size());
    return taken;
  }

  // takeTable: a lead-byte table from the next 16 bytes, zero-filled.
  LeadByteTable takeTable() {
    LeadByteTable table;
    const std::span<const unsigned char> bytes = takeBytes(sizeof table.ranges);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      LeadByteRange& range = table.ranges[i / 2];
      (i % 2 == 0 ? range.low : range.high) = bytes[i];
    }
    return table;
  }

  // takeText: the next length-prefixed text (one byte of length).
  std::string_view takeText() {
    const std::span<const unsigned char> bytes = takeBytes(takeByte());
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }

  std::string_view restText() const {
    return {reinterpret_cast<const char*>(rest.data()), rest.size()};
  }
};

// ExactText: a heap copy of exactly the text's bytes (and, for a C string,
// its terminator), so that a read one byte past the end is reported.
struct ExactText {
  explicit ExactText(std::string_view text, bool terminated = false)
      : size(text.size()), bytes(new char[text.size() + (terminated ? 1 : 0)]) {
    std::memcpy(bytes.get(), text.data(), text.size());
    if (terminated)
      bytes[text.size()] = '\0';
  }
  std::string_view view() const { return {bytes.get(), size}; }
  const char* c_str() const { return bytes.get(); }
  std::size_t size;
  std::unique_ptr<char[]> bytes;
};

// fuzzCheck: aborts with the broken promise when the condition is false.
inline void fuzzCheck(bool condition, const char* promise) {
  if (condition)
    return;
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}
