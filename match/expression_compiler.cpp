#include "match/expression_compiler.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace {

// Compiler: one compilation's view of the expression and of textStorage. The
// pending run always starts where the last node text ended, so every node
// text is a NUL-terminated piece of the one buffer. The pass runs twice: once
// to count the nodes, with nodes null, and once to write them into a list
// allocated at once for that count.
struct Compiler {
  std::string_view expression;
  const LeadByteTable& table;
  ExpressionNode* nodes;        // null while counting
  std::int32_t nodeCount;       // nodes made so far
  unsigned char* runStart;      // the pending run: literal bytes since the last node
  unsigned char* out;           // one past the pending run
  unsigned char* lastCharacter; // first byte of the run's last character
};

unsigned char byteAt(const Compiler& c, std::size_t i) {
  return static_cast<unsigned char>(c.expression[i]);
}

// appendNode: adds one node at the end (counts it only, while counting).
Result appendNode(Compiler& c, const unsigned char* text, NodeKind kind, NodeRepeat repeat,
                  std::uint32_t flags) {
  if (c.nodeCount == std::numeric_limits<std::int32_t>::max())
    return Result::NoMemory;
  if (c.nodes)
    c.nodes[c.nodeCount] = ExpressionNode{text, kind, repeat, flags};
  ++c.nodeCount;
  return Result::Ok;
}

// makeNode: ends the pending run and makes it the text of a new node.
Result makeNode(Compiler& c, NodeKind kind, NodeRepeat repeat = RepeatOnce,
                std::uint32_t flags = 0) {
  *c.out++ = 0;
  const unsigned char* text = c.runStart;
  c.runStart = c.out;
  return appendNode(c, text, kind, repeat, flags);
}

// keepCharacter: appends the expression's bytes [at, at + length) to the
// pending run as one literal character.
void keepCharacter(Compiler& c, std::size_t at, std::size_t length) {
  c.lastCharacter = c.out;
  c.out =
      std::copy_n(reinterpret_cast<const unsigned char*>(c.expression.data()) + at, length, c.out);
}

// repeatLast: applies a quantifier to the node just made, or to the last
// character of the pending run, which becomes a one-character class.
Result repeatLast(Compiler& c, NodeRepeat repeat) {
  if (c.out == c.runStart) {
    if (c.nodeCount == 0)
      return Result::Refused;
    if (c.nodes)
      c.nodes[c.nodeCount - 1].repeat = repeat;
    return Result::Ok;
  }
  const auto charLength = static_cast<std::size_t>(c.out - c.lastCharacter);
  unsigned char character[4] = {};
  std::copy_n(c.lastCharacter, charLength, character);
  c.out = c.lastCharacter;
  if (c.out != c.runStart) {
    if (const Result made = makeNode(c, LiteralNode); made != Result::Ok)
      return made;
  }
  for (int bound = 0; bound < 2; ++bound)
    c.out = std::copy_n(character, charLength, c.out);
  return makeNode(c, ClassNode, repeat);
}

// readClass: reads the class whose '[' is at open and appends its node;
// stores in next the index after the closing ']' (or the expression's end).
Result readClass(Compiler& c, std::size_t open, std::size_t& next) {
  const std::size_t n = c.expression.size();
  const auto* source = reinterpret_cast<const unsigned char*>(c.expression.data());
  std::size_t j = open + 1;
  std::uint32_t flags = 0;
  if (j < n && byteAt(c, j) == '^') {
    flags = Negated;
    ++j;
  }
  bool pending = false;
  std::size_t lowStart = 0;
  std::size_t lowLength = 0;
  while (j < n && byteAt(c, j) != ']') {
    if (byteAt(c, j) == '\\' && ++j == n)
      return Result::Refused;
    const std::size_t start = j;
    const std::size_t length = characterLength(c.expression, j, c.table);
    if (length > n - j)
      return Result::Refused;
    j += length;
    if (pending) {
      // Bounds of one length compare byte by byte as unsigned numbers.
      if (lowLength != length || std::memcmp(source + lowStart, source + start, length) > 0)
        return Result::Refused;
      c.out = std::copy_n(source + lowStart, lowLength, c.out);
      c.out = std::copy_n(source + start, length, c.out);
      pending = false;
    } else if (j < n && byteAt(c, j) == '-' && characterLength(c.expression, j, c.table) == 1) {
      // A '-' that is a lead byte opens a double-byte member, never a range.
      pending = true;
      lowStart = start;
      lowLength = length;
      ++j;
    } else {
      c.out = std::copy_n(source + start, length, c.out);
      c.out = std::copy_n(source + start, length, c.out);
    }
  }
  // A range left open by the end of the class, as in [ab-]: its low bound
  // and the '-' are taken as members, which is what a reader of [ab-] means.
  if (pending) {
    for (int bound = 0; bound < 2; ++bound)
      c.out = std::copy_n(source + lowStart, lowLength, c.out);
    *c.out++ = '-';
    *c.out++ = '-';
  }
  next = j < n ? j + 1 : n;
  return makeNode(c, ClassNode, RepeatOnce, flags);
}

// compileBody: the one left-to-right pass.
Result compileBody(Compiler& c) {
  const std::size_t n = c.expression.size();
  std::size_t i = 0;
  bool anchored = false;
  if (n > 0 && byteAt(c, 0) == '^') {
    anchored = true;
    i = 1;
  }
  bool canRepeat = false;
  bool escape = false;
  bool atEnd = false;
  while (i < n) {
    const unsigned char b = byteAt(c, i);
    std::size_t next = i + 1;
    if (const std::size_t length = characterLength(c.expression, i, c.table); length > 1) {
      // A character of several bytes is literal whatever its later bytes
      // are. Cut off by the end, its lead byte stays a literal byte and a
      // backslash before it is still waiting.
      if (length > n - i) {
        keepCharacter(c, i, n - i);
        break;
      }
      keepCharacter(c, i, length);
      escape = false;
      canRepeat = true;
      i += length;
      continue;
    }
    if (escape) {
      keepCharacter(c, i, 1);
      escape = false;
      canRepeat = true;
      i = next;
      continue;
    }
    switch (b) {
    case '$':
      if (i + 1 == n) {
        atEnd = true;
      } else {
        keepCharacter(c, i, 1);
        canRepeat = true;
      }
      break;
    case '^':
    case ']':
      return Result::Refused;
    case '\\':
      escape = true;
      break;
    case '.':
      if (const Result made = makeNode(c, LiteralNode); made != Result::Ok)
        return made;
      if (const Result made = makeNode(c, AnyCharNode); made != Result::Ok)
        return made;
      canRepeat = true;
      break;
    case '*':
    case '+':
      if (!canRepeat)
        return Result::Refused;
      canRepeat = false;
      if (const Result repeated = repeatLast(c, b == '*' ? RepeatZeroOrMore : RepeatOneOrMore);
          repeated != Result::Ok)
        return repeated;
      break;
    case '[':
      if (c.out != c.runStart) {
        if (const Result made = makeNode(c, LiteralNode); made != Result::Ok)
          return made;
      }
      if (const Result read = readClass(c, i, next); read != Result::Ok)
        return read;
      canRepeat = true;
      break;
    default:
      keepCharacter(c, i, 1);
      canRepeat = true;
      break;
    }
    i = next;
  }
  if (escape)
    return Result::Refused;
  if (c.out != c.runStart) {
    if (const Result made = makeNode(c, LiteralNode); made != Result::Ok)
      return made;
  }
  if (anchored) {
    if (c.nodeCount > 0) {
      if (c.nodes)
        c.nodes[0].flags |= Anchored;
    } else if (const Result made = makeNode(c, LiteralNode, RepeatOnce, Anchored);
               made != Result::Ok) {
      return made;
    }
  }
  return makeNode(c, EndNode, RepeatOnce, atEnd ? std::uint32_t{AtEnd} : 0u);
}

std::string_view untilTerminator(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

} // namespace

Result compileExpression(std::string_view expression, CompiledExpression& compiled,
                         const LeadByteTable& table) {
  freeExpression(compiled);
  expression = untilTerminator(expression);
  const std::size_t n = expression.size();
  if (n > (std::numeric_limits<std::size_t>::max() - 1) / 2)
    return Result::NoMemory;
  // No construct needs more than twice its own bytes, and one terminator
  // (the EndNode's text) comes last.
  compiled.textStorage.reset(new (std::nothrow) unsigned char[2 * n + 1]);
  if (!compiled.textStorage)
    return Result::NoMemory;
  unsigned char* text = compiled.textStorage.get();
  Compiler counting{expression, table, nullptr, 0, text, text, text};
  if (const Result counted = compileBody(counting); counted != Result::Ok) {
    freeExpression(compiled);
    return counted;
  }
  compiled.nodes.reset(new (std::nothrow)
                           ExpressionNode[static_cast<std::size_t>(counting.nodeCount)]);
  if (!compiled.nodes) {
    freeExpression(compiled);
    return Result::NoMemory;
  }
  Compiler writing{expression, table, compiled.nodes.get(), 0, text, text, text};
  static_cast<void>(compileBody(writing)); // the same pass again: it cannot fail now
  compiled.nodeCount = writing.nodeCount;
  return Result::Ok;
}

Result literalExpression(std::string_view text, CompiledExpression& compiled) {
  freeExpression(compiled);
  text = untilTerminator(text);
  compiled.textStorage.reset(new (std::nothrow) unsigned char[text.size() + 1]);
  if (!compiled.textStorage)
    return Result::NoMemory;
  unsigned char* copy = compiled.textStorage.get();
  std::copy_n(text.data(), text.size(), copy);
  copy[text.size()] = 0;
  compiled.nodes.reset(new (std::nothrow) ExpressionNode[2]);
  if (!compiled.nodes) {
    freeExpression(compiled);
    return Result::NoMemory;
  }
  compiled.nodes[0] = ExpressionNode{copy, LiteralNode, RepeatOnce, 0};
  compiled.nodes[1] = ExpressionNode{copy + text.size(), EndNode, RepeatOnce, 0};
  compiled.nodeCount = 2;
  return Result::Ok;
}

void freeExpression(CompiledExpression& compiled) {
  compiled.textStorage.reset();
  compiled.nodes.reset();
  compiled.nodeCount = 0;
}
