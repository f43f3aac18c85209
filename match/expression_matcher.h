// The expression matcher: a backtracking walk over a compiled node list. A
// node reports where its match starts and how short and how long it can be;
// the walk tries the rest of the list after each length, longest first. Only
// the first node searches; every later node is anchored where the one before
// it ended. Failed (node, position) pairs are remembered, so a pattern with
// many repeats costs at most node count times subject length attempts, each
// of which looks at up to subject length ends. The memory is one bit per
// (node, position); under UTF-8 a second row of as many bits marks, for each
// node, the positions at which whole characters end from where the node was
// last tried (a repeat ends only there), so the memory is twice that, and
// each attempt of a repeat also walks the rest of the subject once to mark
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/failure.h"
#include "match/double_byte.h"
#include "match/expression_compiler.h"

// ExpressionForm: how matchExpression reads its expression text.
enum class ExpressionForm {
  Compiled, // an expression of the dialect
  Literal,  // plain text found as it is, no byte special
};

// LetterCase: whether ASCII letters compare without regard to case.
enum class LetterCase { Exact, Folded };

// MatchMemory: the walk's memory, one bit per (node, position) and under
// UTF-8 two, kept for any number of walks so that matching a table
// allocates once, not once a subject. It grows when a walk needs more; it starts empty.
struct MatchMemory {
  std::unique_ptr<std::uint64_t[]> bits;
  std::size_t words = 0; // of bits
};

// matchExpression: Ok and matched with its offset and length in result (0, 0
// without a match); Refused for an expression that does not compile,
// NoMemory when the compiled form or the walk's memory cannot be had, both
// of which live for the call only; matched is false then.
Result matchExpression(std::string_view subject, std::string_view expression, MatchResult* result,
                       ExpressionForm form, LetterCase letterCase, const LeadByteTable& table,
                       bool& matched);

// matchCompiledExpression: matchExpression with an expression compiled
// before and the walk's memory kept by the caller: Ok and matched, or
// NoMemory when the memory cannot grow to what the walk needs (matched
// false). nodeTries, when given, receives the number of node matcher calls
// the walk made (at most node count times subject length plus two).
Result matchCompiledExpression(std::string_view subject, const CompiledExpression& compiled,
                               MatchMemory& memory, LetterCase letterCase,
                               const LeadByteTable& table, bool& matched,
                               MatchResult* result = nullptr, std::size_t* nodeTries = nullptr);
