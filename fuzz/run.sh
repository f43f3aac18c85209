#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target (or the ones named after
# the time) side by side for the given number of seconds (default 30). New
# corpus entries and crash files go to fuzz/corpus-work/<target>/; the seeds
# in fuzz/corpus/<target>/ are only read; a crash is written next to the
# target's log as fuzz/corpus-work/<target>-crash-*. Fails when any target finds a
# crash, a leak or an input that runs longer than 25 seconds.
#
#   fuzz/run.sh [seconds] [target...]
#   FUZZ_BUILD_DIR=/tmp/build-fuzz fuzz/run.sh 600
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
build=${FUZZ_BUILD_DIR:-build-fuzz}
all=(fuzz_preset_options fuzz_options fuzz_expression fuzz_matcher_differential
  fuzz_module_pattern fuzz_status_buffer fuzz_sim_fixture fuzz_proc_read)
targets=("$@")
[ $# -gt 0 ] || targets=("${all[@]}")

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target "${targets[@]}" -j8

pids=()
for target in "${targets[@]}"; do
  work=fuzz/corpus-work/$target
  mkdir -p "$work"
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -timeout=25 \
    -print_final_stats=1 -artifact_prefix="$work-" "$work" "fuzz/corpus/$target" \
    >"$work.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "$target: $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "fuzz/corpus-work/$target.log" | cut -d' ' -f2) runs, no crash"
  else
    failed=1
    echo "$target: FAILED, see fuzz/corpus-work/$target.log" >&2
    grep -E '^(==[0-9]+==ERROR|SUMMARY|broken promise)|Test unit written to' \
      "fuzz/corpus-work/$target.log" >&2 || true
  fi
done
exit $failed
