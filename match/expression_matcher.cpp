#include "match/expression_matcher.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

// MatchWalk: what one walk over one subject shares.
struct MatchWalk {
  const CompiledExpression& compiled;
  std::string_view subject; // its end is the subject end
  const LeadByteTable& table;
  // One bit per (node index, position): the rest of the list from that node
  // does not match from that position. Valid because every node after the
  // first is tried with the same flags.
  std::uint64_t* failed = nullptr;
  // Under UTF-8, one row of bits per node index: the positions that whole
  // characters reach from where the node was last tried, the only ends a
  // repeat may stop at there. Null under the other code pages, where a
  // repeat's lengths are tried byte by byte.
  std::uint64_t* characterEnds = nullptr;
  std::size_t nodeTries = 0; // node matcher calls so far
};

unsigned char byteAt(std::string_view subject, std::size_t i) {
  return static_cast<unsigned char>(subject[i]);
}

std::size_t bitOf(const MatchWalk& walk, std::int32_t index, std::size_t position) {
  return static_cast<std::size_t>(index) * (walk.subject.size() + 1) + position;
}

bool bitSet(const std::uint64_t* bits, std::size_t bit) {
  return (bits[bit / 64] >> (bit % 64)) & 1;
}

void setBit(std::uint64_t* bits, std::size_t bit) {
  bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

bool knownToFail(const MatchWalk& walk, std::int32_t index, std::size_t position) {
  return bitSet(walk.failed, bitOf(walk, index, position));
}

bool rememberFailure(MatchWalk& walk, std::int32_t index, std::size_t position) {
  setBit(walk.failed, bitOf(walk, index, position));
  return false;
}

// markCharacterEnds: fills the node's row with the positions that walking
// whole characters from position reaches.
void markCharacterEnds(MatchWalk& walk, std::int32_t index, std::size_t position) {
  const std::size_t end = walk.subject.size();
  for (std::size_t p = position; p <= end; ++p) {
    const std::size_t bit = bitOf(walk, index, p);
    walk.characterEnds[bit / 64] &= ~(std::uint64_t{1} << (bit % 64));
  }
  for (std::size_t p = position; p < end;) {
    p += std::min(characterLength(walk.subject, p, walk.table), end - p);
    setBit(walk.characterEnds, bitOf(walk, index, p));
  }
  setBit(walk.characterEnds, bitOf(walk, index, position));
}

// findEntry: the first class entry for which holds(entry, width) is true, or
// null; width is the bytes of each bound, the length of the character that
// opens the entry (its low bound: the compiler refuses a high bound below
// it, so the bytes after it never lengthen it).
template <typename Holds>
const unsigned char* findEntry(const unsigned char* classText, const LeadByteTable& table,
                               Holds holds) {
  const std::string_view text(reinterpret_cast<const char*>(classText));
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t width = std::min(characterLength(text, at, table), text.size() - at);
    if (holds(classText + at, width))
      return classText + at;
    at += 2 * width;
  }
  return nullptr;
}

// classHasMultiByte: the entry of width-byte bounds holding the character, or
// null; bounds of one length compare byte by byte.
const unsigned char* classHasMultiByte(const unsigned char* classText,
                                       const unsigned char* character, std::size_t width,
                                       const LeadByteTable& table) {
  return findEntry(classText, table,
                   [character, width](const unsigned char* entry, std::size_t entryWidth) {
                     return entryWidth == width && std::memcmp(entry, character, width) <= 0 &&
                            std::memcmp(character, entry + width, width) <= 0;
                   });
}

// classHasByte: the single-byte entry holding byte, or null.
const unsigned char* classHasByte(const unsigned char* classText, unsigned char byte,
                                  const LeadByteTable& table) {
  return findEntry(classText, table, [byte](const unsigned char* entry, std::size_t width) {
    return width == 1 && entry[0] <= byte && byte <= entry[1];
  });
}

// classHasByteFolded: the single-byte entry holding byte, ASCII letters of
// the byte and of each bound folded, or null.
const unsigned char* classHasByteFolded(const unsigned char* classText, unsigned char byte,
                                        const LeadByteTable& table) {
  const unsigned char folded = foldAscii(byte);
  return findEntry(classText, table, [folded](const unsigned char* entry, std::size_t width) {
    return width == 1 && foldAscii(entry[0]) <= folded && folded <= foldAscii(entry[1]);
  });
}

// matchLiteralNode: true and the span of text at or after position (only at
// it when Anchored), ASCII letters folded under FoldCase.
bool matchLiteralNode(std::string_view subject, std::size_t position, const unsigned char* text,
                      std::uint32_t flags, MatchSpan& span, const LeadByteTable& table) {
  const std::size_t n = std::strlen(reinterpret_cast<const char*>(text));
  const std::size_t end = subject.size();
  if (position > end || n > end - position)
    return false;
  const std::size_t last = flags & Anchored ? position : end - n;
  const auto* bytes = reinterpret_cast<const unsigned char*>(subject.data());
  for (std::size_t c = position; c <= last; ++c) {
    const bool equal = flags & FoldCase ? compareFolded(bytes + c, text, n, table) == 0
                                        : std::memcmp(bytes + c, text, n) == 0;
    if (equal) {
      const auto start = static_cast<std::int32_t>(c - position);
      span = MatchSpan{start, start + static_cast<std::int32_t>(n),
                       start + static_cast<std::int32_t>(n)};
      return true;
    }
  }
  return false;
}

// matchClassNode: true and the span of the first run of class characters
// that repeat allows. A lead byte cut off by the subject end is a single byte.
bool matchClassNode(std::string_view subject, std::size_t position, const unsigned char* classText,
                    NodeRepeat repeat, std::uint32_t flags, MatchSpan& span,
                    const LeadByteTable& table) {
  const std::size_t end = subject.size();
  if (position > end)
    return false;
  if (position == end) {
    if (repeat != RepeatZeroOrMore)
      return false;
    span = MatchSpan{0, 0, 0};
    return true;
  }
  const bool negated = flags & Negated;
  bool started = false;
  std::size_t start = 0;
  std::size_t shortestEnd = 0;
  std::size_t c = position;
  for (;;) {
    const unsigned char first = byteAt(subject, c);
    // A lead byte whose second byte would lie beyond the subject end is a
    // character of one byte, as it is for '.'.
    const std::size_t width = std::min(characterLength(subject, c, table), end - c);
    const auto* bytes = reinterpret_cast<const unsigned char*>(subject.data());
    const unsigned char* entry = width > 1 ? classHasMultiByte(classText, bytes + c, width, table)
                                 : (flags & FoldCase) != 0
                                     ? classHasByteFolded(classText, first, table)
                                     : classHasByte(classText, first, table);
    const bool belongs = (entry != nullptr) != negated;
    if (belongs) {
      if (!started) {
        started = true;
        start = c;
        shortestEnd = repeat == RepeatZeroOrMore ? c : c + width;
      }
      c += width;
      if (repeat == RepeatOnce || c >= end)
        break;
      continue;
    }
    if (repeat == RepeatZeroOrMore && c == position) {
      started = true;
      start = shortestEnd = position;
      break;
    }
    if (started)
      break;
    if (flags & Anchored)
      return false;
    c += width;
    if (c >= end)
      break;
  }
  if (!started)
    return false;
  span = MatchSpan{static_cast<std::int32_t>(start - position),
                   static_cast<std::int32_t>(shortestEnd - position),
                   static_cast<std::int32_t>(c - position)};
  return true;
}

// matchAnyCharNode: true and the span of any characters at position that
// repeat allows; its longest end is counted in bytes.
bool matchAnyCharNode(std::string_view subject, std::size_t position, NodeRepeat repeat,
                      MatchSpan& span, const LeadByteTable& table) {
  const std::size_t end = subject.size();
  if (position > end)
    return false;
  const auto rest = static_cast<std::int32_t>(end - position);
  // A character cut off by the subject end is as long as what is left of it.
  const auto width = position < end
                         ? static_cast<std::int32_t>(
                               std::min(characterLength(subject, position, table), end - position))
                         : 1;
  switch (repeat) {
  case RepeatOnce:
    if (position == end)
      return false;
    span = MatchSpan{0, width, width};
    return true;
  case RepeatZeroOrMore:
    span = MatchSpan{0, 0, rest};
    return true;
  case RepeatOneOrMore:
    if (position == end)
      return false;
    span = MatchSpan{0, width, rest};
    return true;
  }
  return false;
}

// tryNode: runs the node matcher for the node's kind at p.
bool tryNode(MatchWalk& walk, const ExpressionNode& node, std::size_t p, std::uint32_t flags,
             MatchSpan& span) {
  ++walk.nodeTries;
  switch (node.kind) {
  case LiteralNode:
    return matchLiteralNode(walk.subject, p, node.text, flags | node.flags, span, walk.table);
  case ClassNode:
    return matchClassNode(walk.subject, p, node.text, node.repeat, flags | node.flags, span,
                          walk.table);
  case AnyCharNode:
    return matchAnyCharNode(walk.subject, p, node.repeat, span, walk.table);
  case EndNode:
    break;
  }
  return false;
}

// prepareWalk: the walk's bits in memory, grown when they do not fit and
// cleared; Refused for a subject too long for 32-bit offsets, NoMemory when
// memory cannot grow.
Result prepareWalk(MatchWalk& walk, MatchMemory& memory) {
  // Spans and results are 32-bit offsets.
  if (walk.subject.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return Result::Refused;
  const std::size_t positions = walk.subject.size() + 1;
  const auto nodes = static_cast<std::size_t>(walk.compiled.nodeCount);
  if (nodes > 0 && positions > (std::numeric_limits<std::size_t>::max() / 2 - 63) / nodes)
    return Result::NoMemory;
  const std::size_t rowWords = (nodes * positions + 63) / 64;
  const std::size_t words = walk.table.utf8 ? 2 * rowWords : rowWords;
  if (words > memory.words) {
    // Room for names as long as a module path can be, at the least, so that
    // a table of short and long names grows it once.
    constexpr std::size_t pathPositions = 261;
    const std::size_t atLeast = (walk.table.utf8 ? 2 : 1) * ((nodes * pathPositions + 63) / 64);
    const std::size_t grown = std::max(words, atLeast);
    memory.bits.reset(new (std::nothrow) std::uint64_t[grown == 0 ? 1 : grown]);
    memory.words = memory.bits ? grown : 0;
    if (!memory.bits)
      return Result::NoMemory;
  }
  std::fill_n(memory.bits.get(), rowWords, std::uint64_t{0});
  walk.failed = memory.bits.get();
  walk.characterEnds = walk.table.utf8 ? memory.bits.get() + rowWords : nullptr;
  walk.nodeTries = 0;
  return Result::Ok;
}

// matchNodes: true when the nodes from index on match from position, adding
// their lengths (and, for index 0, the offset) to result.
bool matchNodes(MatchWalk& walk, std::size_t position, std::uint32_t flags, std::int32_t index,
                MatchResult* result) {
  const std::size_t end = walk.subject.size();
  if (index > 0 && knownToFail(walk, index, position))
    return false;
  const ExpressionNode& node = walk.compiled.nodes[index];
  if (node.kind == EndNode) {
    ++walk.nodeTries;
    if (!(node.flags & AtEnd) || position == end || index == 0)
      return true;
    return rememberFailure(walk, index, position);
  }
  // Under UTF-8 a repeat stops only where a character ends, so that '*'
  // never leaves half a character for a '.' after it to count as one.
  const bool wholeCharacters = walk.characterEnds != nullptr && node.repeat != RepeatOnce;
  std::size_t p = position;
  for (;;) {
    MatchSpan span;
    if (!tryNode(walk, node, p, flags, span))
      break;
    if (wholeCharacters)
      markCharacterEnds(walk, index, p);
    // The bits of this node's ends and of the next node's failures at p, held
    // here: a store to the bits could otherwise be taken for one to the walk.
    const std::uint64_t* failed = walk.failed;
    const std::uint64_t* characterEnds = walk.characterEnds;
    const std::size_t endsAtP = bitOf(walk, index, p);
    const std::size_t failedAtP = bitOf(walk, index + 1, p);
    for (std::int32_t e = span.longestEnd; e >= span.shortestEnd; --e) {
      const std::size_t next = p + static_cast<std::size_t>(e);
      const auto offset = static_cast<std::size_t>(e);
      if (wholeCharacters && !bitSet(characterEnds, endsAtP + offset))
        continue;
      if (bitSet(failed, failedAtP + offset))
        continue;
      if (matchNodes(walk, next, flags | Anchored, index + 1, result)) {
        if (result) {
          result->length += e - span.start;
          if (index == 0)
            result->offset = span.start + static_cast<std::int32_t>(p - position);
        }
        return true;
      }
    }
    if ((flags | node.flags) & Anchored)
      break;
    // The search resumes after the longest form of the failed match, so
    // occurrences overlapping it are never tried.
    if (span.longestEnd != 0)
      p += static_cast<std::size_t>(span.longestEnd);
    else
      p += p < end ? characterLength(walk.subject, p, walk.table) : 1;
    if (p > end)
      break;
  }
  return index > 0 ? rememberFailure(walk, index, position) : false;
}

} // namespace

Result matchExpression(std::string_view subject, std::string_view expression, MatchResult* result,
                       ExpressionForm form, LetterCase letterCase, const LeadByteTable& table,
                       bool& matched) {
  matched = false;
  if (result)
    *result = MatchResult{0, 0};
  CompiledExpression compiled;
  const Result made = form == ExpressionForm::Compiled
                          ? compileExpression(expression, compiled, table)
                          : literalExpression(expression, compiled);
  if (made != Result::Ok)
    return made;
  MatchMemory memory;
  return matchCompiledExpression(subject, compiled, memory, letterCase, table, matched, result);
}

Result matchCompiledExpression(std::string_view subject, const CompiledExpression& compiled,
                               MatchMemory& memory, LetterCase letterCase,
                               const LeadByteTable& table, bool& matched, MatchResult* result,
                               std::size_t* nodeTries) {
  matched = false;
  if (result)
    *result = MatchResult{0, 0};
  if (nodeTries)
    *nodeTries = 0;
  MatchWalk walk{compiled, subject, table};
  if (const Result prepared = prepareWalk(walk, memory); prepared == Result::NoMemory)
    return prepared;
  else if (prepared != Result::Ok)
    return Result::Ok; // a subject beyond 32-bit offsets matches nothing
  matched = matchNodes(walk, 0, letterCase == LetterCase::Folded ? std::uint32_t{FoldCase} : 0u, 0,
                       result);
  if (nodeTries)
    *nodeTries = walk.nodeTries;
  return Result::Ok;
}
