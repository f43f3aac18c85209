// The expression dialect: literal bytes, backslash escapes, '.', '*', '+',
// bracketed classes with ranges and negation, '^' as the very first byte and
// '$' as the very last. An expression compiles into a flat list of nodes that
// the matcher walks; a lead byte and the byte after it are one character.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/failure.h"
#include "match/double_byte.h"

enum NodeKind : std::int32_t {
  EndNode = 0,     // end of the list; with AtEnd only at the end of the subject
  LiteralNode = 1, // exactly the node's bytes, possibly none
  ClassNode = 2,   // a character in the class (not in it when Negated)
  AnyCharNode = 3, // any one character, single- or double-byte
};

// NodeRepeat: fixed numbers, so that a node list reads the same in every
// build and every dump; 1 is skipped on purpose, since the dialect has no
// optional item ('?' is a literal here).
enum NodeRepeat : std::int32_t {
  RepeatOnce = 0,
  RepeatZeroOrMore = 2, // from '*'
  RepeatOneOrMore = 3,  // from '+'
};

enum NodeFlag : std::uint32_t {
  FoldCase = 1, // passed by the matcher's caller, never stored in a node
  Negated = 2,  // a class written with '^' after '['
  Anchored = 4, // the node matches only where it is tried
  AtEnd = 8,    // on the EndNode: the match ends at the end of the subject
};

// ExpressionNode: one node of a compiled expression.
struct ExpressionNode {
  const unsigned char* text; // NUL-terminated, inside textStorage; class text for a ClassNode
  NodeKind kind;
  NodeRepeat repeat;   // other than RepeatOnce only on ClassNode and AnyCharNode
  std::uint32_t flags; // Negated, Anchored, AtEnd
};

// CompiledExpression: the node list and the one buffer holding every node text.
// Class text: entries (low, high) of one byte each, or of two bytes each when
// the first byte is a lead byte, as written in the source; a 0 byte ends it.
struct CompiledExpression {
  std::unique_ptr<unsigned char[]> textStorage; // 2n + 1 bytes for an expression of n bytes
  std::int32_t nodeCount = 0;
  std::unique_ptr<ExpressionNode[]> nodes; // exactly nodeCount nodes, EndNode last
};

// MatchSpan: a node's match, as byte offsets from where the node was tried.
struct MatchSpan {
  std::int32_t start;       // first byte of the match
  std::int32_t shortestEnd; // one past the shortest match
  std::int32_t longestEnd;  // one past the longest match
};

// MatchResult: where a whole expression matched the subject.
struct MatchResult {
  std::int32_t offset; // from the start of the subject to the start of the match
  std::int32_t length; // bytes matched
};

// compileExpression: Ok and the node list; else Refused for an expression
// that does not compile, NoMemory when storage cannot be had, and the
// expression left empty. The expression ends at its first zero byte.
Result compileExpression(std::string_view expression, CompiledExpression& compiled,
                         const LeadByteTable& table);

// literalExpression: Ok and the two-node list that finds text literally, or
// NoMemory when storage cannot be had. The text ends at its first zero byte.
Result literalExpression(std::string_view text, CompiledExpression& compiled);

// freeExpression: releases both buffers; harmless on an empty expression.
void freeExpression(CompiledExpression& compiled);
