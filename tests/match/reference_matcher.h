// An independent matcher for the expression dialect, written straight from
// its rules and sharing nothing with match/ or base/: its own reading of the
// expression text, its own node walk, its own lead-byte, UTF-8 and
// letter-case tests. The differential tests and the differential fuzz target hold the
// production matcher against it, so that a fault in the compiler or in a
// node matcher shows as a disagreement. It remembers nothing between
// attempts (its cost grows exponentially with the repeats), so it is meant
// for short inputs only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// ReferenceLeadBytes: the 16-byte lead-byte table, (lowest, highest) pairs up
// to the first pair holding a zero byte.
using ReferenceLeadBytes = std::array<unsigned char, 16>;

// ReferenceMatch: whether and where an expression matched; 0, 0 without a match.
struct ReferenceMatch {
  bool matched = false;
  std::int32_t offset = 0; // from the subject's start to the match
  std::int32_t length = 0; // bytes matched
};

// referenceMatch: the expression (taken as plain text when literal) against
// the subject, whose end is the subject end; ASCII letters folded when
// foldCase. A compile error is no match. tries, when given, receives the
// number of node attempts made.
ReferenceMatch referenceMatch(std::string_view subject, std::string_view expression, bool literal,
                              bool foldCase, const ReferenceLeadBytes& leadBytes,
                              std::size_t* tries = nullptr);

// referenceMatchUtf8: referenceMatch under UTF-8 (code page 1208): a
// well-formed sequence of two to four bytes is one character, every other
// byte one of its own, and a repeat never ends inside a character.
ReferenceMatch referenceMatchUtf8(std::string_view subject, std::string_view expression,
                                  bool literal, bool foldCase);
