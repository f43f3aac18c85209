// The expression matcher: a backtracking walk over a compiled node list. A
// node reports where its match starts and how short and how long it can be;
// the walk tries the rest of the list after each length, longest first. Only
// the first node searches; every later node is anchored where the one before
// it ended. Failed (node, position) pairs are remembered, so a pattern with
// many repeats costs at most node count times subject length attempts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "match/double_byte.h"
#include "match/expression_compiler.h"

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

// ExpressionForm: how matchExpression reads its expression text.
enum class ExpressionForm {
  Compiled, // an expression of the dialect
  Literal,  // plain text found as it is, no byte special
};

// LetterCase: whether ASCII letters compare without regard to case.
enum class LetterCase { Exact, Folded };

// matchExpression: true when the expression matches the subject, with offset
// and length in result; else false and result 0, 0: no match, a compile
// error, or no storage for the expression or the walk's memory, both of
// which live for the call only.
bool matchExpression(std::string_view subject, std::string_view expression, MatchResult* result,
                     ExpressionForm form, LetterCase letterCase, const LeadByteTable& table);

// matchCompiledExpression: matchExpression with an expression compiled
// before, which may be matched against any number of subjects.
bool matchCompiledExpression(std::string_view subject, const CompiledExpression& compiled,
                             MatchResult* result, LetterCase letterCase,
                             const LeadByteTable& table);

// makeMatchWalk: a walk over compiled and subject with its memory of failed
// pairs; 0 when that memory cannot be obtained.
int makeMatchWalk(MatchWalk& walk);

// matchNodes: 1 when the nodes from index on match from position, adding
// their lengths (and, for index 0, the offset) to result.
int matchNodes(MatchWalk& walk, std::size_t position, std::uint32_t flags, std::int32_t index,
               MatchResult* result);

// matchLiteralNode: 1 and the span of text at or after position (only at it
// when Anchored), ASCII letters folded under FoldCase.
int matchLiteralNode(std::string_view subject, std::size_t position, const unsigned char* text,
                     std::uint32_t flags, MatchSpan& span, const LeadByteTable& table);

// matchClassNode: 1 and the span of the first run of class characters that
// repeat allows. A lead byte cut off by the subject end is a single byte.
int matchClassNode(std::string_view subject, std::size_t position, const unsigned char* classText,
                   NodeRepeat repeat, std::uint32_t flags, MatchSpan& span,
                   const LeadByteTable& table);

// matchAnyCharNode: 1 and the span of any characters at position that repeat
// allows; its longest end is counted in bytes.
int matchAnyCharNode(std::string_view subject, std::size_t position, NodeRepeat repeat,
                     MatchSpan& span, const LeadByteTable& table);

// classHasDoubleByte: the double-byte entry holding lead, second, or null.
const unsigned char* classHasDoubleByte(const unsigned char* classText, unsigned char lead,
                                        unsigned char second, const LeadByteTable& table);

// classHasByte: the single-byte entry holding byte, or null.
const unsigned char* classHasByte(const unsigned char* classText, unsigned char byte,
                                  const LeadByteTable& table);

// classHasByteFolded: the single-byte entry holding byte, ASCII letters of
// the byte and of each bound folded, or null.
const unsigned char* classHasByteFolded(const unsigned char* classText, unsigned char byte,
                                        const LeadByteTable& table);
