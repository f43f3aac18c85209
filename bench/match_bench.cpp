// Match time against subject length for module-name expressions with 1, 4
// and 12 stars, for the bounded matcher and for the reference matcher of the
// tests (a backtracking walk without memory, as the matcher once was), and
// the pathological pattern through matchModuleName.
#include <benchmark/benchmark.h>

#include <iterator>
#include <string>

#include "match/expression_matcher.h"
#include "match/module_pattern.h"
#include "tests/match/reference_matcher.h"

namespace {

constexpr LeadByteTable noDoubleBytes{};

// starPattern: *a*a...*b with the given number of stars.
std::string starPattern(int stars) {
  std::string pattern;
  for (int i = 1; i < stars; ++i)
    pattern += "*a";
  return pattern + "*b";
}

// starExpression: the expression matchModuleName writes for starPattern.
std::string starExpression(int stars) {
  std::string expression = "^";
  for (int i = 1; i < stars; ++i)
    expression += ".*a";
  return expression + ".*b$";
}

// The subject is all a's: no b, so every way of placing the a's is tried.
void boundedMatcher(benchmark::State& state) {
  const std::string expression = starExpression(static_cast<int>(state.range(0)));
  const std::string subject(static_cast<std::size_t>(state.range(1)), 'a');
  bool matched = false;
  for (auto _ : state)
    benchmark::DoNotOptimize(matchExpression(subject, expression, nullptr, ExpressionForm::Compiled,
                                             LetterCase::Folded, noDoubleBytes, matched));
  CompiledExpression compiled;
  if (compileExpression(expression, compiled, noDoubleBytes) != Result::Ok)
    state.SkipWithError("the expression does not compile");
  MatchMemory memory;
  std::size_t nodeTries = 0;
  if (matchCompiledExpression(subject, compiled, memory, LetterCase::Folded, noDoubleBytes, matched,
                              nullptr, &nodeTries) != Result::Ok)
    state.SkipWithError("no memory for the walk");
  state.counters["nodeTries"] = static_cast<double>(nodeTries);
}

// A table's worth of names against one prepared pattern: compiled once, one
// walk memory for every name and expression, as target processing does.
void preparedPattern(benchmark::State& state) {
  ModulePattern compiled;
  if (compileModulePattern("sle*", false, noDoubleBytes, compiled) != Result::Ok)
    state.SkipWithError("no memory for the pattern");
  const std::string names[] = {"sleep", "bash", "systemd-journald", "kworker/0:1", "sshd"};
  bool hadWildcard = false;
  ModuleMatch match = ModuleMatch::NameDiffers;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        matchCompiledModuleName(compiled, names[i], hadWildcard, noDoubleBytes, match));
    i = (i + 1) % std::size(names);
  }
}
BENCHMARK(preparedPattern);

void literalWalk(benchmark::State& state) {
  const std::string expression = starExpression(static_cast<int>(state.range(0)));
  const std::string subject(static_cast<std::size_t>(state.range(1)), 'a');
  std::size_t nodeTries = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        referenceMatch(subject, expression, false, true, ReferenceLeadBytes{}, &nodeTries));
  state.counters["nodeTries"] = static_cast<double>(nodeTries);
}

// Lengths 16..256 for both; the literal walk only as far as it finishes in
// reasonable time (its cost grows with length to the power of the stars).
void boundedArguments(benchmark::internal::Benchmark* b) {
  for (const int stars : {1, 4, 12})
    for (int length = 16; length <= 256; length *= 2)
      b->Args({stars, length});
}

void literalArguments(benchmark::internal::Benchmark* b) {
  for (int length = 16; length <= 256; length *= 2)
    b->Args({1, length});
  for (int length = 16; length <= 128; length *= 2)
    b->Args({4, length});
  for (const int length : {16, 20, 24})
    b->Args({12, length});
}

BENCHMARK(boundedMatcher)->Apply(boundedArguments)->ArgNames({"stars", "length"});
BENCHMARK(literalWalk)->Apply(literalArguments)->ArgNames({"stars", "length"});

// The whole module-name match of *a*a*a*a*a*a*a*a*a*a*a*a*b against a
// 259-byte name: three expressions (plain, .EXE, .COM), none matching.
void pathologicalModuleName(benchmark::State& state) {
  const std::string pattern = starPattern(13);
  const std::string name(259, 'a');
  bool hadWildcard = false;
  ModuleMatch match = ModuleMatch::NameDiffers;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        matchModuleName(pattern, name, false, hadWildcard, noDoubleBytes, match));
}
BENCHMARK(pathologicalModuleName)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
