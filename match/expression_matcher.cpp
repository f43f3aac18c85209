#include "match/expression_matcher.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

// MatchWalk: what the walk of one matchExpression call shares.
struct MatchWalk {
  const CompiledExpression& compiled;
  std::string_view subject; // its end is the subject end
  const LeadByteTable& table;
  // One bit per (node index, position): the rest of the list from that node
  // does not match from that position. Valid because every node after the
  // first is tried with the same flags. Null: nothing is remembered.
  std::unique_ptr<std::uint64_t[]> failed;
  std::size_t nodeTries = 0; // node matcher calls so far
};

unsigned char byteAt(std::string_view subject, std::size_t i) {
  return static_cast<unsigned char>(subject[i]);
}

std::size_t failedBit(const MatchWalk& walk, std::int32_t index, std::size_t position) {
  return static_cast<std::size_t>(index) * (walk.subject.size() + 1) + position;
}

bool knownToFail(const MatchWalk& walk, std::int32_t index, std::size_t position) {
  if (!walk.failed)
    return false;
  const std::size_t bit = failedBit(walk, index, position);
  return (walk.failed[bit / 64] >> (bit % 64)) & 1;
}

int rememberFailure(MatchWalk& walk, std::int32_t index, std::size_t position) {
  if (walk.failed) {
    const std::size_t bit = failedBit(walk, index, position);
    walk.failed[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  return 0;
}

// findEntry: the first class entry for which holds(entry, width) is true, or
// null; width is 2 for a double-byte entry, 1 for a single-byte one.
template <typename Holds>
const unsigned char* findEntry(const unsigned char* classText, const LeadByteTable& table,
                               Holds holds) {
  for (const unsigned char* entry = classText; *entry != 0;) {
    const int width = isLeadByte(*entry, table) ? 2 : 1;
    if (holds(entry, width))
      return entry;
    entry += 2 * width;
  }
  return nullptr;
}

// classHasDoubleByte: the double-byte entry holding lead, second, or null.
const unsigned char* classHasDoubleByte(const unsigned char* classText, unsigned char lead,
                                        unsigned char second, const LeadByteTable& table) {
  const unsigned value = lead * 256u + second;
  return findEntry(classText, table, [value](const unsigned char* entry, int width) {
    return width == 2 && entry[0] * 256u + entry[1] <= value && value <= entry[2] * 256u + entry[3];
  });
}

// classHasByte: the single-byte entry holding byte, or null.
const unsigned char* classHasByte(const unsigned char* classText, unsigned char byte,
                                  const LeadByteTable& table) {
  return findEntry(classText, table, [byte](const unsigned char* entry, int width) {
    return width == 1 && entry[0] <= byte && byte <= entry[1];
  });
}

// classHasByteFolded: the single-byte entry holding byte, ASCII letters of
// the byte and of each bound folded, or null.
const unsigned char* classHasByteFolded(const unsigned char* classText, unsigned char byte,
                                        const LeadByteTable& table) {
  const unsigned char folded = foldAscii(byte);
  return findEntry(classText, table, [folded](const unsigned char* entry, int width) {
    return width == 1 && foldAscii(entry[0]) <= folded && folded <= foldAscii(entry[1]);
  });
}

// matchLiteralNode: 1 and the span of text at or after position (only at it
// when Anchored), ASCII letters folded under FoldCase.
int matchLiteralNode(std::string_view subject, std::size_t position, const unsigned char* text,
                     std::uint32_t flags, MatchSpan& span, const LeadByteTable& table) {
  const std::size_t n = std::strlen(reinterpret_cast<const char*>(text));
  const std::size_t end = subject.size();
  if (position > end || n > end - position)
    return 0;
  const std::size_t last = flags & Anchored ? position : end - n;
  const auto* bytes = reinterpret_cast<const unsigned char*>(subject.data());
  for (std::size_t c = position; c <= last; ++c) {
    const bool equal = flags & FoldCase ? compareFolded(bytes + c, text, n, table) == 0
                                        : std::memcmp(bytes + c, text, n) == 0;
    if (equal) {
      const auto start = static_cast<std::int32_t>(c - position);
      span = MatchSpan{start, start + static_cast<std::int32_t>(n),
                       start + static_cast<std::int32_t>(n)};
      return 1;
    }
  }
  return 0;
}

// matchClassNode: 1 and the span of the first run of class characters that
// repeat allows. A lead byte cut off by the subject end is a single byte.
int matchClassNode(std::string_view subject, std::size_t position, const unsigned char* classText,
                   NodeRepeat repeat, std::uint32_t flags, MatchSpan& span,
                   const LeadByteTable& table) {
  const std::size_t end = subject.size();
  if (position > end)
    return 0;
  if (position == end) {
    if (repeat != RepeatZeroOrMore)
      return 0;
    span = MatchSpan{0, 0, 0};
    return 1;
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
    const std::size_t width = isLeadByte(first, table) && c + 1 < end ? 2 : 1;
    const unsigned char* entry =
        width == 2 ? classHasDoubleByte(classText, first, byteAt(subject, c + 1), table)
        : (flags & FoldCase) != 0 ? classHasByteFolded(classText, first, table)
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
      return 0;
    c += width;
    if (c >= end)
      break;
  }
  if (!started)
    return 0;
  span = MatchSpan{static_cast<std::int32_t>(start - position),
                   static_cast<std::int32_t>(shortestEnd - position),
                   static_cast<std::int32_t>(c - position)};
  return 1;
}

// matchAnyCharNode: 1 and the span of any characters at position that repeat
// allows; its longest end is counted in bytes.
int matchAnyCharNode(std::string_view subject, std::size_t position, NodeRepeat repeat,
                     MatchSpan& span, const LeadByteTable& table) {
  const std::size_t end = subject.size();
  if (position > end)
    return 0;
  const auto rest = static_cast<std::int32_t>(end - position);
  const std::int32_t width =
      position + 1 < end && isLeadByte(byteAt(subject, position), table) ? 2 : 1;
  switch (repeat) {
  case RepeatOnce:
    if (position == end)
      return 0;
    span = MatchSpan{0, width, width};
    return 1;
  case RepeatZeroOrMore:
    span = MatchSpan{0, 0, rest};
    return 1;
  case RepeatOneOrMore:
    if (position == end)
      return 0;
    span = MatchSpan{0, width, rest};
    return 1;
  }
  return 0;
}

// tryNode: runs the node matcher for the node's kind at p.
int tryNode(MatchWalk& walk, const ExpressionNode& node, std::size_t p, std::uint32_t flags,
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
  return 0;
}

// makeMatchWalk: a walk over compiled and subject with its memory of failed
// pairs; Refused for a subject too long for 32-bit offsets, NoMemory when
// that memory cannot be had.
Result makeMatchWalk(MatchWalk& walk) {
  walk.failed.reset();
  walk.nodeTries = 0;
  const std::size_t positions = walk.subject.size() + 1;
  // Spans and results are 32-bit offsets.
  if (walk.subject.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return Result::Refused;
  const auto nodes = static_cast<std::size_t>(walk.compiled.nodeCount);
  if (nodes > 0 && positions > (std::numeric_limits<std::size_t>::max() - 63) / nodes)
    return Result::NoMemory;
  const std::size_t words = (nodes * positions + 63) / 64;
  walk.failed.reset(new (std::nothrow) std::uint64_t[words == 0 ? 1 : words]());
  return walk.failed ? Result::Ok : Result::NoMemory;
}

// matchNodes: 1 when the nodes from index on match from position, adding
// their lengths (and, for index 0, the offset) to result.
int matchNodes(MatchWalk& walk, std::size_t position, std::uint32_t flags, std::int32_t index,
               MatchResult* result) {
  const std::size_t end = walk.subject.size();
  if (index > 0 && knownToFail(walk, index, position))
    return 0;
  const ExpressionNode& node = walk.compiled.nodes[index];
  if (node.kind == EndNode) {
    ++walk.nodeTries;
    if (!(node.flags & AtEnd) || position == end || index == 0)
      return 1;
    return rememberFailure(walk, index, position);
  }
  std::size_t p = position;
  for (;;) {
    MatchSpan span;
    if (!tryNode(walk, node, p, flags, span))
      break;
    for (std::int32_t e = span.longestEnd; e >= span.shortestEnd; --e) {
      const std::size_t next = p + static_cast<std::size_t>(e);
      if (knownToFail(walk, index + 1, next))
        continue;
      if (matchNodes(walk, next, flags | Anchored, index + 1, result)) {
        if (result) {
          result->length += e - span.start;
          if (index == 0)
            result->offset = span.start + static_cast<std::int32_t>(p - position);
        }
        return 1;
      }
    }
    if ((flags | node.flags) & Anchored)
      break;
    // The search resumes after the longest form of the failed match, so
    // occurrences overlapping it are never tried.
    if (span.longestEnd != 0)
      p += static_cast<std::size_t>(span.longestEnd);
    else
      p += p < end && isLeadByte(byteAt(walk.subject, p), walk.table) ? 2 : 1;
    if (p > end)
      break;
  }
  return index > 0 ? rememberFailure(walk, index, position) : 0;
}

} // namespace

bool matchExpression(std::string_view subject, std::string_view expression, MatchResult* result,
                     ExpressionForm form, LetterCase letterCase, const LeadByteTable& table) {
  if (result)
    *result = MatchResult{0, 0};
  CompiledExpression compiled;
  const Result made = form == ExpressionForm::Compiled
                          ? compileExpression(expression, compiled, table)
                          : literalExpression(expression, compiled);
  if (made != Result::Ok)
    return false;
  const bool matched = matchCompiledExpression(subject, compiled, result, letterCase, table);
  freeExpression(compiled);
  return matched;
}

bool matchCompiledExpression(std::string_view subject, const CompiledExpression& compiled,
                             MatchResult* result, LetterCase letterCase, const LeadByteTable& table,
                             std::size_t* nodeTries) {
  if (result)
    *result = MatchResult{0, 0};
  if (nodeTries)
    *nodeTries = 0;
  MatchWalk walk{compiled, subject, table, nullptr, 0};
  if (makeMatchWalk(walk) != Result::Ok)
    return false;
  const int matched = matchNodes(
      walk, 0, letterCase == LetterCase::Folded ? std::uint32_t{FoldCase} : 0u, 0, result);
  if (nodeTries)
    *nodeTries = walk.nodeTries;
  return matched != 0;
}
