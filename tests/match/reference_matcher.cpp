#include "tests/match/reference_matcher.h"

#include "match/expression_matcher.h"

namespace {

struct ReferenceWalk {
  const CompiledExpression& compiled;
  std::string_view subject;
  const LeadByteTable& table;
  std::size_t nodeTries;
};

int referenceMatchNodes(ReferenceWalk& walk, std::size_t position, std::uint32_t flags,
                        std::int32_t index, MatchResult* result) {
  const ExpressionNode& node = walk.compiled.nodes[index];
  const std::size_t end = walk.subject.size();
  std::size_t p = position;
  for (;;) {
    MatchSpan span{};
    int matched = 0;
    ++walk.nodeTries;
    switch (node.kind) {
    case EndNode:
      return !(node.flags & AtEnd) || p == end || index == 0 ? 1 : 0;
    case LiteralNode:
      matched = matchLiteralNode(walk.subject, p, node.text, flags | node.flags, span, walk.table);
      break;
    case ClassNode:
      matched = matchClassNode(walk.subject, p, node.text, node.repeat, flags | node.flags, span,
                               walk.table);
      break;
    case AnyCharNode:
      matched = matchAnyCharNode(walk.subject, p, node.repeat, span, walk.table);
      break;
    }
    if (!matched)
      return 0;
    for (std::int32_t e = span.longestEnd; e >= span.shortestEnd; --e) {
      if (referenceMatchNodes(walk, p + static_cast<std::size_t>(e), flags | Anchored, index + 1,
                              result)) {
        if (result) {
          result->length += e - span.start;
          if (index == 0)
            result->offset = span.start + static_cast<std::int32_t>(p - position);
        }
        return 1;
      }
    }
    if ((flags | node.flags) & Anchored)
      return 0;
    if (span.longestEnd != 0)
      p += static_cast<std::size_t>(span.longestEnd);
    else
      p += p < end && isLeadByte(static_cast<unsigned char>(walk.subject[p]), walk.table) ? 2 : 1;
    if (p > end)
      return 0;
  }
}

} // namespace

int referenceMatchExpression(std::string_view subject, std::string_view expression,
                             MatchResult* result, int compile, int foldCase,
                             const LeadByteTable& table, std::size_t* nodeTries) {
  if (result)
    *result = MatchResult{0, 0};
  CompiledExpression compiled;
  if (!(compile ? compileExpression(expression, compiled, table)
                : literalExpression(expression, compiled)))
    return 0;
  ReferenceWalk walk{compiled, subject, table, 0};
  const int matched =
      referenceMatchNodes(walk, 0, foldCase ? std::uint32_t{FoldCase} : 0u, 0, result);
  if (nodeTries)
    *nodeTries = walk.nodeTries;
  freeExpression(compiled);
  return matched;
}
