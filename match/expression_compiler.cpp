#include "match/expression_compiler.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <utility>

namespace {

// Compiler: one compilation's view of the expression and of textStorage. The
// pending run always starts where the last node text ended, so every node
// text is a NUL-terminated piece of the one buffer.
struct Compiler {
  std::string_view expression;
  const LeadByteTable& table;
  CompiledExpression& compiled;
  unsigned char* runStart; // the pending run: literal bytes since the last node
  unsigned char* out;      // one past the pending run
};

unsigned char byteAt(const Compiler& c, std::size_t i) {
  return static_cast<unsigned char>(c.expression[i]);
}

// appendNode: adds one node at the end; NoMemory when storage cannot be
// had, and then the whole node list is released.
Result appendNode(CompiledExpression& compiled, const unsigned char* text, NodeKind kind,
                  NodeRepeat repeat, std::uint32_t flags) {
  const std::int32_t count = compiled.nodeCount;
  std::unique_ptr<ExpressionNode[]> grown;
  if (count < std::numeric_limits<std::int32_t>::max())
    grown.reset(new (std::nothrow) ExpressionNode[static_cast<std::size_t>(count) + 1]);
  if (!grown) {
    compiled.nodes.reset();
    compiled.nodeCount = 0;
    return Result::NoMemory;
  }
  std::copy_n(compiled.nodes.get(), count, grown.get());
  grown[count] = ExpressionNode{text, kind, repeat, flags};
  compiled.nodes = std::move(grown);
  compiled.nodeCount = count + 1;
  return Result::Ok;
}

// makeNode: ends the pending run and makes it the text of a new node.
Result makeNode(Compiler& c, NodeKind kind, NodeRepeat repeat = RepeatOnce,
                std::uint32_t flags = 0) {
  *c.out++ = 0;
  const unsigned char* text = c.runStart;
  c.runStart = c.out;
  return appendNode(c.compiled, text, kind, repeat, flags);
}

// repeatLast: applies a quantifier to the node just made, or to the last
// character of the pending run, which becomes a one-character class.
Result repeatLast(Compiler& c, NodeRepeat repeat) {
  if (c.out == c.runStart) {
    if (c.compiled.nodeCount == 0)
      return Result::Refused;
    c.compiled.nodes[c.compiled.nodeCount - 1].repeat = repeat;
    return Result::Ok;
  }
  const auto runLength = static_cast<std::size_t>(c.out - c.runStart);
  const std::string_view run(reinterpret_cast<const char*>(c.runStart), runLength);
  const std::size_t charLength =
      runLength >= 2 && isDoubleByteAt(run, runLength - 2, c.table) ? 2 : 1;
  unsigned char character[2] = {};
  std::copy_n(c.out - charLength, charLength, character);
  c.out -= charLength;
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
  std::size_t j = open + 1;
  std::uint32_t flags = 0;
  if (j < n && byteAt(c, j) == '^') {
    flags = Negated;
    ++j;
  }
  bool pending = false;
  std::size_t lowStart = 0;
  std::size_t lowLength = 0;
  unsigned lowValue = 0;
  while (j < n && byteAt(c, j) != ']') {
    if (byteAt(c, j) == '\\' && ++j == n)
      return Result::Refused;
    const std::size_t start = j;
    std::size_t length = 1;
    if (isLeadByte(byteAt(c, j), c.table)) {
      if (j + 1 == n)
        return Result::Refused;
      length = 2;
    }
    j += length;
    const unsigned value =
        length == 2 ? byteAt(c, start) * 256u + byteAt(c, start + 1) : byteAt(c, start);
    const auto* source = reinterpret_cast<const unsigned char*>(c.expression.data());
    if (pending) {
      if (lowLength != length || lowValue > value)
        return Result::Refused;
      c.out = std::copy_n(source + lowStart, lowLength, c.out);
      c.out = std::copy_n(source + start, length, c.out);
      pending = false;
    } else if (j < n && byteAt(c, j) == '-' && !isLeadByte('-', c.table)) {
      // A '-' that is a lead byte opens a double-byte member, never a range.
      pending = true;
      lowStart = start;
      lowLength = length;
      lowValue = value;
      ++j;
    } else {
      c.out = std::copy_n(source + start, length, c.out);
      c.out = std::copy_n(source + start, length, c.out);
    }
  }
  // A range left open by the end of the class, as in [ab-]: its low bound
  // and the '-' are taken as members, which is what a reader of [ab-] means.
  if (pending) {
    const auto* source = reinterpret_cast<const unsigned char*>(c.expression.data());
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
  bool secondByte = false;
  bool atEnd = false;
  while (i < n) {
    const unsigned char b = byteAt(c, i);
    std::size_t next = i + 1;
    *c.out++ = b;
    if (secondByte) {
      secondByte = false;
      escape = false;
      canRepeat = true;
    } else if (isLeadByte(b, c.table)) {
      secondByte = true; // a pending escape waits for the second byte
    } else if (escape) {
      escape = false;
      canRepeat = true;
    } else {
      switch (b) {
      case '$':
        if (i + 1 == n) {
          --c.out;
          atEnd = true;
        } else {
          canRepeat = true;
        }
        break;
      case '^':
      case ']':
        return Result::Refused;
      case '\\':
        --c.out;
        escape = true;
        break;
      case '.':
        --c.out;
        if (const Result made = makeNode(c, LiteralNode); made != Result::Ok)
          return made;
        if (const Result made = makeNode(c, AnyCharNode); made != Result::Ok)
          return made;
        canRepeat = true;
        break;
      case '*':
      case '+':
        --c.out;
        if (!canRepeat)
          return Result::Refused;
        canRepeat = false;
        if (const Result repeated = repeatLast(c, b == '*' ? RepeatZeroOrMore : RepeatOneOrMore);
            repeated != Result::Ok)
          return repeated;
        break;
      case '[':
        --c.out;
        if (c.out != c.runStart) {
          if (const Result made = makeNode(c, LiteralNode); made != Result::Ok)
            return made;
        }
        if (const Result read = readClass(c, i, next); read != Result::Ok)
          return read;
        canRepeat = true;
        break;
      default:
        canRepeat = true;
        break;
      }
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
    if (c.compiled.nodeCount > 0)
      c.compiled.nodes[0].flags |= Anchored;
    else if (const Result made = makeNode(c, LiteralNode, RepeatOnce, Anchored); made != Result::Ok)
      return made;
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
  Compiler c{expression, table, compiled, compiled.textStorage.get(), compiled.textStorage.get()};
  const Result compiledBody = compileBody(c);
  if (compiledBody != Result::Ok)
    freeExpression(compiled);
  return compiledBody;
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
  if (appendNode(compiled, copy, LiteralNode, RepeatOnce, 0) != Result::Ok ||
      appendNode(compiled, copy + text.size(), EndNode, RepeatOnce, 0) != Result::Ok) {
    freeExpression(compiled);
    return Result::NoMemory;
  }
  return Result::Ok;
}

void freeExpression(CompiledExpression& compiled) {
  compiled.textStorage.reset();
  compiled.nodes.reset();
  compiled.nodeCount = 0;
}
