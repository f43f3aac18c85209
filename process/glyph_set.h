// The characters that draw the tree view: one set per kind of terminal.
#pragma once

#include <cstddef>

// glyphCharacterBytes: the longest character of any set (UTF-8 box drawing);
// glyphTextBytes: room for four of them and a NUL.
inline constexpr std::size_t glyphCharacterBytes = 3;
inline constexpr std::size_t glyphTextBytes = 4 * glyphCharacterBytes + 1;

// GlyphSet: the characters that draw the tree, each a NUL-terminated text.
struct GlyphSet {
  char lastChild[glyphTextBytes];    // in front of the last child of a parent
  char middleChild[glyphTextBytes];  // in front of every other child
  char continuation[glyphTextBytes]; // kept below a child that is not the last
  char childMark[glyphTextBytes];    // one character, over a connector whose child has children
  bool utf8;                         // texts are UTF-8; otherwise every byte is a character
};

inline constexpr GlyphSet asciiGlyphSet{"+---", "+---", "|   ", "+", false};
inline constexpr GlyphSet doubleLineGlyphSet{"\xC8\xCD\xCD\xCD", "\xCC\xCD\xCD\xCD", "\xBA   ",
                                             "\xCB", false};
inline constexpr GlyphSet cp932GlyphSet{"\x03\x06\x06\x06", "\x19\x06\x06\x06", "\x05   ", "\x16",
                                        false};
// U+2514 U+2500 (corner, horizontal), U+251C (tee), U+2502 (vertical), U+252C (downward tee).
inline constexpr GlyphSet utf8GlyphSet{"\xE2\x94\x94\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80",
                                       "\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80",
                                       "\xE2\x94\x82   ", "\xE2\x94\xAC", true};
// blankContinuation: kept below a last child, where no line goes on.
inline constexpr char blankContinuation[5] = "    ";
