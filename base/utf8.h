// UTF-8 characters: the one test of where a valid sequence ends, asked by
// the matcher (match/double_byte.h) and by the host's safe names
// (os/host/path_notation.cpp). Below every layer, since both read it.
#pragma once

#include <cstddef>
#include <string_view>

// utf8Length: the length of the valid UTF-8 sequence at text[at]
// (at < text.size()), 2 to 4, or 1 for a byte of its own: an ASCII byte, or
// a byte from 80 up that is no part of a valid sequence. Valid as the
// standard has it: no overlong form, no surrogate, nothing above U+10FFFF,
// and no sequence that the text's end cuts off.
constexpr std::size_t utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char first = byte(0);
  std::size_t length = 1;
  unsigned char low = 0x80; // the range of the second byte; later ones are 80-BF
  unsigned char high = 0xBF;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    low = first == 0xE0 ? 0xA0 : 0x80;  // below: overlong
    high = first == 0xED ? 0x9F : 0xBF; // above: a surrogate
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    low = first == 0xF0 ? 0x90 : 0x80;  // below: overlong
    high = first == 0xF4 ? 0x8F : 0xBF; // above: beyond U+10FFFF
  } else {
    return 1;
  }
  if (text.size() - at < length || byte(1) < low || byte(1) > high)
    return 1;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF)
      return 1;
  return length;
}
