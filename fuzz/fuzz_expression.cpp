// The expression compiler and matcher. Input: one byte of flags (bit 0
// compile, bit 1 fold case, bit 2 UTF-8), 16 bytes of lead-byte table, the expression
// (one byte of length, then its bytes), one byte that places the subject
// end, then the subject's bytes.
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "match/expression_compiler.h"
#include "match/expression_matcher.h"

namespace {

// checkClassText: entries of two bounds of one character each, none cut by
// the terminator, which lies inside the storage.
void checkClassText(const unsigned char* text, const unsigned char* storageEnd,
                    const LeadByteTable& table) {
  const unsigned char* entry = text;
  for (;;) {
    // The bound is tested before the byte is read, so a text without its terminator fails here
    // instead of being read past the storage.
    fuzzCheck(entry < storageEnd, "a class text ends inside the storage");
    if (*entry == 0)
      return;
    const std::string_view rest(reinterpret_cast<const char*>(entry),
                                static_cast<std::size_t>(storageEnd - entry));
    // The first bound's length stands for both: a one-byte character gives an entry of 2 bytes, a
    // two-byte character one of 4.
    const std::size_t width = 2 * characterLength(rest, 0, table);
    // Strictly less, because at least the terminator must still follow the entry inside the
    // storage.
    fuzzCheck(entry + width < storageEnd, "a class entry lies inside the storage");
    for (std::size_t i = 0; i < width; ++i)
      fuzzCheck(entry[i] != 0, "no class entry is cut by the terminator");
    entry += width;
  }
}

// checkCompiled: the invariants every compiled node list keeps.
void checkCompiled(const CompiledExpression& compiled, std::size_t storageSize,
                   const LeadByteTable& table) {
  // This comes first because the loop below dereferences both pointers and takes nodeCount - 1 as
  // the last index.
  fuzzCheck(compiled.nodeCount >= 1 && compiled.nodes && compiled.textStorage,
            "a compiled expression has nodes and storage");
  const unsigned char* storage = compiled.textStorage.get();
  const unsigned char* storageEnd = storage + storageSize;
  for (std::int32_t i = 0; i < compiled.nodeCount; ++i) {
    const ExpressionNode& node = compiled.nodes[i];
    const bool last = i == compiled.nodeCount - 1;
    fuzzCheck(node.text >= storage && node.text < storageEnd, "node texts lie in the storage");
    // Comparing the two truths checks both directions: an EndNode in the middle fails, and so does
    // a last node of another kind.
    fuzzCheck((node.kind == EndNode) == last, "the last node, and only the last, is the EndNode");
    fuzzCheck(node.kind >= EndNode && node.kind <= AnyCharNode, "a node has a known kind");
    fuzzCheck(node.repeat == RepeatOnce || node.repeat == RepeatZeroOrMore ||
                  node.repeat == RepeatOneOrMore,
              "a node has a known repeat");
    fuzzCheck(node.repeat == RepeatOnce || node.kind == ClassNode || node.kind == AnyCharNode,
              "only classes and '.' repeat");
    fuzzCheck((node.flags & ~std::uint32_t{Negated | Anchored | AtEnd}) == 0,
              "nodes carry only Negated, Anchored and AtEnd");
    fuzzCheck(!(node.flags & Anchored) || i == 0, "only the first node is anchored");
    fuzzCheck(!(node.flags & Negated) || node.kind == ClassNode, "only classes are negated");
    fuzzCheck(!(node.flags & AtEnd) || node.kind == EndNode, "only the EndNode carries AtEnd");
    // Testing i > 0 first keeps nodes[i - 1] inside the array. An expression that begins with '.'
    // therefore needs a LiteralNode ahead of it too.
    fuzzCheck(node.kind != AnyCharNode || (i > 0 && compiled.nodes[i - 1].kind == LiteralNode),
              "every '.' follows a LiteralNode");
    if (node.kind == ClassNode) {
      checkClassText(node.text, storageEnd, table);
    } else {
      // The search is bounded by the storage, so a missing terminator comes back as null rather
      // than as a read beyond the end.
      const void* terminator =
          std::memchr(node.text, 0, static_cast<std::size_t>(storageEnd - node.text));
      fuzzCheck(terminator != nullptr, "a node text ends inside the storage");
    }
  }
}

void checkResult(bool matched, const MatchResult& result, std::size_t subjectSize) {
  if (!matched) {
    fuzzCheck(result.offset == 0 && result.length == 0, "no match leaves the result at 0, 0");
    return;
  }
  // The signs are checked before the casts below: offset -1 with length 1 would wrap to a sum of 0
  // and pass as inside the subject.
  fuzzCheck(result.offset >= 0 && result.length >= 0, "a match has no negative offset or length");
  fuzzCheck(static_cast<std::size_t>(result.offset) + static_cast<std::size_t>(result.length) <=
                subjectSize,
            "a match lies inside the subject");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzInput input{{data, size}};
  const unsigned char flags = input.takeByte();
  const int compile = flags & 1;
  const int foldCase = (flags >> 1) & 1;
  LeadByteTable table = input.takeTable();
  // Set after takeTable, whose assignment replaces the whole table.
  table.utf8 = (flags & 4) != 0;
  const ExactText expression(input.takeText());
  // Below 128 the subject is the whole buffer. From 128 up, the remainder by size + 1 picks the
  // end, so both an empty and a full subject can occur: with 9 bytes, 200 gives 0, 205 gives 5 and
  // 209 gives 9.
  const unsigned char endByte = input.takeByte();
  const std::string_view buffer = input.restText();
  // The subject end anywhere in the buffer, the whole buffer most often.
  const std::size_t end =
      endByte < 128 || buffer.empty() ? buffer.size() : endByte % (buffer.size() + 1);
  const ExactText subject(buffer.substr(0, end));

  // The expression counts up to its first NUL, or whole when it has none: "a\0b" has length 1.
  const std::size_t length = expression.view().substr(0, expression.view().find('\0')).size();
  CompiledExpression compiled;
  const bool compiledOk = (compile ? compileExpression(expression.view(), compiled, table)
                                   : literalExpression(expression.view(), compiled)) == Result::Ok;
  if (compiledOk) {
    // The storage size expected is 5 for "ab" compiled and 3 for it as a literal. checkCompiled
    // reads up to this end, so the figure must never exceed what the compiler allocates.
    checkCompiled(compiled, compile ? 2 * length + 1 : length + 1, table);
  } else {
    fuzzCheck(!compiled.nodes && !compiled.textStorage && compiled.nodeCount == 0,
              "a failed compile leaves the expression empty");
  }

  // Neither -1 is a valid outcome, so checkResult also catches a call that leaves the result
  // unwritten.
  MatchResult result{-1, -1};
  const ExpressionForm form = compile ? ExpressionForm::Compiled : ExpressionForm::Literal;
  const LetterCase letterCase = foldCase ? LetterCase::Folded : LetterCase::Exact;
  bool matched = false;
  const Result matching =
      matchExpression(subject.view(), expression.view(), &result, form, letterCase, table, matched);
  // Tested ahead of the next check, which would otherwise report a lack of memory as a
  // disagreement about compiling.
  fuzzCheck(matching != Result::NoMemory, "matching has the memory it needs");
  fuzzCheck((matching == Result::Ok) == compiledOk, "only an expression that compiles is matched");
  checkResult(matched, result, subject.size);
  fuzzCheck(compiledOk || !matched, "an expression that does not compile matches nothing");

  // Bytes past the subject end play no part.
  MatchResult inBuffer{-1, -1};
  bool matchedInBuffer = false;
  // The view has the subject's bytes and length but points into the longer buffer, so a read past
  // the end would meet real bytes and could change the outcome compared below.
  static_cast<void>(matchExpression(buffer.substr(0, end), expression.view(), &inBuffer, form,
                                    letterCase, table, matchedInBuffer));
  fuzzCheck(matchedInBuffer == matched && inBuffer.offset == result.offset &&
                inBuffer.length == result.length,
            "the bytes after the subject end play no part");

  // The remembered failures bound the work: every (node, position) pair is
  // walked once, and the first node searches each position at most once.
  if (compiledOk) {
    // Starts at 0, 0, the result of no match, so the comparison below holds even if a failed walk
    // writes nothing.
    MatchResult walked{0, 0};
    std::size_t nodeTries = 0;
    bool walkMatched = false;
    // Memory kept from another subject serves this one as a fresh one does.
    static MatchMemory kept;
    // Because kept outlives the call, a failure here can depend on the inputs that ran before this
    // one.
    fuzzCheck(matchCompiledExpression(subject.view(), compiled, kept, letterCase, table,
                                      walkMatched, &walked, &nodeTries) == Result::Ok,
              "the walk has the memory it needs");
    {
      fuzzCheck(walkMatched == matched && walked.offset == result.offset &&
                    walked.length == result.length,
                "matchCompiledExpression gives what matchExpression gives");
      // A subject of 5 bytes has 6 positions counting its end. The bound allows 7 for each node,
      // so 3 nodes may take 21 tries.
      const std::size_t bound = static_cast<std::size_t>(compiled.nodeCount) * (subject.size + 2);
      fuzzCheck(nodeTries <= bound, "node tries stay within node count times positions");
    }
  }
  // Reached after a failed compile as well, when both pointers are null and the count is 0.
  freeExpression(compiled);
  return 0;
}
