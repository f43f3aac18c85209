// The tree view over large simulated tables, and the plain quadratic tree
// view for comparison at the sizes it can manage.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

#include "process/process_tree.h"
#include "process/run_state.h"
#include "tests/process/reference_tree.h"

namespace {

enum Shape : int {
  Flat,  // every process a child of process 1
  Deep,  // one chain: each process the only child of the one before
  Bushy, // eight children to each process
};

// shapedTable: pids 1..count in shuffled snapshot order, so the sort works too.
ProcessTable shapedTable(Shape shape, std::int32_t count) {
  ProcessTable table;
  table.reserve(count);
  for (std::int32_t pid = 1; pid <= count; ++pid) {
    std::int32_t parentPid = 0;
    if (pid > 1)
      parentPid = shape == Flat ? 1 : shape == Deep ? pid - 1 : (pid - 2) / 8 + 1;
    ProcessEntry entry{pid, parentPid, {}, 0};
    std::snprintf(entry.moduleName, sizeof entry.moduleName, "D:\\APPS\\PROC%d.EXE", pid);
    table.push_back(entry);
  }
  std::mt19937 rng(42);
  std::shuffle(table.begin(), table.end(), rng);
  return table;
}

// The tree goes to /dev/null, so that it costs what it costs to format, not
// what a terminal takes.
template <void (*treeView)(RunState&, std::span<ProcessEntry>, std::int32_t)>
void drawTree(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const auto count = static_cast<std::int32_t>(state.range(1));
  const ProcessTable pristine = shapedTable(shape, count);
  ProcessTable table;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> null(std::fopen("/dev/null", "w"),
                                                             std::fclose);
  RunState run;
  run.out = null.get();
  for (auto _ : state) {
    state.PauseTiming();
    table = pristine;
    state.ResumeTiming();
    treeView(run, table, 2);
  }
  state.SetItemsProcessed(state.iterations() * count);
  // Seconds per process: the time of a run divided by the processes drawn.
  state.counters["per_process"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void treeView(benchmark::State& state) {
  drawTree<showProcessTree>(state);
}
void literalTreeView(benchmark::State& state) {
  drawTree<literalShowProcessTree>(state);
}

void allSizes(benchmark::internal::Benchmark* b) {
  for (int shape : {Flat, Deep, Bushy})
    for (int count : {1000, 10000, 100000})
      b->Args({shape, count});
  b->ArgNames({"shape", "count"})->Unit(benchmark::kMillisecond);
}

void comparableSizes(benchmark::internal::Benchmark* b) {
  for (int shape : {Flat, Deep, Bushy})
    for (int count : {1000, 10000})
      b->Args({shape, count});
  b->ArgNames({"shape", "count"})->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(treeView)->Apply(allSizes);
BENCHMARK(literalTreeView)->Apply(comparableSizes);

BENCHMARK_MAIN();
