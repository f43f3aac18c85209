// The literal backtracking walk, kept as the reference that the bounded
// matcher must agree with: nothing is remembered between attempts, so its
// cost grows exponentially with the repeats of an expression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "match/double_byte.h"
#include "match/expression_compiler.h"

// referenceMatchExpression: as matchExpression, walking without memory;
// nodeTries, when given, receives the node matcher calls made.
int referenceMatchExpression(std::string_view subject, std::string_view expression,
                             MatchResult* result, int compile, int foldCase,
                             const LeadByteTable& table, std::size_t* nodeTries = nullptr);
