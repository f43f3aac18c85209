// The production matcher against the independent reference: the same match,
// offset and length. Input: one byte of flags (bit 0 compile, bit 1 fold
// case), 16 bytes of lead-byte table, the expression (one byte of length),
// then the subject. Lengths are capped so that the reference, whose cost
// grows exponentially with the repeats, stays quick.
#include "fuzz/fuzz_input.h"
#include "match/expression_matcher.h"
#include "tests/match/reference_matcher.h"

namespace {

constexpr std::size_t maxExpression = 12;
constexpr std::size_t maxSubject = 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzInput input{{data, size}};
  const unsigned char flags = input.takeByte();
  const int compile = flags & 1;
  const int foldCase = (flags >> 1) & 1;
  const LeadByteTable table = input.takeTable();
  const ExactText expression(input.takeText().substr(0, maxExpression));
  const ExactText subject(input.restText().substr(0, maxSubject));

  MatchResult bounded{-1, -1};
  const bool boundedMatched =
      matchExpression(subject.view(), expression.view(), &bounded,
                      compile ? ExpressionForm::Compiled : ExpressionForm::Literal,
                      foldCase ? LetterCase::Folded : LetterCase::Exact, table);
  ReferenceLeadBytes leadBytes{};
  for (std::size_t i = 0; i < table.ranges.size(); ++i) {
    leadBytes[2 * i] = table.ranges[i].low;
    leadBytes[2 * i + 1] = table.ranges[i].high;
  }
  const ReferenceMatch reference =
      referenceMatch(subject.view(), expression.view(), !compile, foldCase, leadBytes);
  fuzzCheck(boundedMatched == reference.matched, "both walks agree on a match");
  fuzzCheck(bounded.offset == reference.offset, "both walks agree on the offset");
  fuzzCheck(bounded.length == reference.length, "both walks agree on the length");
  return 0;
}
