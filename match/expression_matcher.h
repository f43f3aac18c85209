// The expression matcher: a backtracking walk over a compiled node list. A
// node reports where its match starts and how short and how long it can be;
// the walk tries the rest of the list after each length, longest first. Only
// the first node searches; every later node is anchored where the one before
// it ended. Failed (node, position) pairs are remembered, so a pattern with
// many repeats costs at most node count times subject length attempts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "match/double_byte.h"
#include "match/expression_compiler.h"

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
// before, which may be matched against any number of subjects. nodeTries,
// when given, receives the number of node matcher calls the walk made (at
// most node count times subject length plus two), or 0 when the walk had
// no memory to start.
bool matchCompiledExpression(std::string_view subject, const CompiledExpression& compiled,
                             MatchResult* result, LetterCase letterCase, const LeadByteTable& table,
                             std::size_t* nodeTries = nullptr);
