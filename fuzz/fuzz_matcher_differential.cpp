// The production matcher against the independent reference: the same match,
// offset and length. Input: one byte of flags (bit 0 compile, bit 1 fold
// case), 16 bytes of lead-byte table, the expression (one byte of length),
// then the subject. Lengths are capped so that the reference, whose cost
// grows exponentially with the repeats, stays quick.
//
// With bit 2 of the flags, module-name matching under UTF-8 against glibc's
// fnmatch in C.UTF-8 instead: the expression is a pattern's file-name part,
// the subject a name's, bit 0 says the pattern has its extension, and the
// table plays no part; tests/match/fnmatch_oracle.h lists the differences
// the oracle allows.
//
// With bit 3 (and not bit 2), the same comparison as without it, under
// UTF-8: the table plays no part, and the reference reads the characters
// with its own decoder.
#include "fuzz/fuzz_input.h"
#include "match/expression_matcher.h"
#include "match/module_pattern.h"
#include "tests/match/fnmatch_oracle.h"
#include "tests/match/reference_matcher.h"

namespace {

constexpr std::size_t maxExpression = 12;
constexpr std::size_t maxSubject = 20;

// againstFnmatch: the UTF-8 module-name match of name by pattern, as the
// oracle allows it.
void againstFnmatch(std::string_view pattern, std::string_view name, bool hasExtension) {
  LeadByteTable utf8{};
  utf8.utf8 = true;
  const ExactText exactPattern(pattern);
  const ExactText exactName(name);
  bool hadWildcard = false;
  ModuleMatch match = ModuleMatch::NameDiffers;
  fuzzCheck(matchModuleName(exactPattern.view(), exactName.view(), hasExtension, hadWildcard, utf8,
                            match) == Result::Ok,
            "matching has the memory it needs");
  std::string why;
  const bool allowed =
      fnmatchAllows(askFnmatch(pattern, name, hasExtension), match == ModuleMatch::Matches, why);
  if (!allowed)
    std::fprintf(stderr, "%s\n", why.c_str());
  fuzzCheck(allowed, "quelp under UTF-8 and fnmatch in C.UTF-8 agree");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzInput input{{data, size}};
  const unsigned char flags = input.takeByte();
  if (flags & 4) {
    static_cast<void>(input.takeTable());
    const std::string_view pattern = input.takeText().substr(0, maxExpression);
    againstFnmatch(pattern, input.restText().substr(0, maxSubject), (flags & 1) != 0);
    return 0;
  }
  const int compile = flags & 1;
  const int foldCase = (flags >> 1) & 1;
  const bool utf8 = (flags & 8) != 0;
  LeadByteTable table = input.takeTable();
  if (utf8)
    table = LeadByteTable{{}, true};
  const ExactText expression(input.takeText().substr(0, maxExpression));
  const ExactText subject(input.restText().substr(0, maxSubject));

  MatchResult bounded{-1, -1};
  bool boundedMatched = false;
  static_cast<void>(matchExpression(subject.view(), expression.view(), &bounded,
                                    compile ? ExpressionForm::Compiled : ExpressionForm::Literal,
                                    foldCase ? LetterCase::Folded : LetterCase::Exact, table,
                                    boundedMatched));
  ReferenceLeadBytes leadBytes{};
  for (std::size_t i = 0; i < table.ranges.size(); ++i) {
    leadBytes[2 * i] = table.ranges[i].low;
    leadBytes[2 * i + 1] = table.ranges[i].high;
  }
  const ReferenceMatch reference =
      utf8 ? referenceMatchUtf8(subject.view(), expression.view(), !compile, foldCase)
           : referenceMatch(subject.view(), expression.view(), !compile, foldCase, leadBytes);
  fuzzCheck(boundedMatched == reference.matched, "both walks agree on a match");
  fuzzCheck(bounded.offset == reference.offset, "both walks agree on the offset");
  fuzzCheck(bounded.length == reference.length, "both walks agree on the length");
  return 0;
}
