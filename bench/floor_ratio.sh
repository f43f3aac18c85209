#!/usr/bin/env bash
# Times quelp against its two floors (bench/floor.c) at several sizes of the
# process table, in a pid namespace of this script's own (bench/idle.sh)
# filled with idle copies of sleep: `quelp /L` against `floor exe` (one
# readlinkat a process), and `quelp /Q /Y NAME` killing 10 fresh processes
# against `floor k-lazy NAME` (every exe link read, then for each match a
# pidfd, the link read again and compared, the signal). The commands of one
# task run in turn, one of each per round (bench/interleave.py), so that a
# slow spell of the machine falls on both alike; the ratios are of the
# medians, CPU (user + system) and wall.
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: bench/floor_ratio.sh [-b BINARY] [-B BASELINE] [-n "COUNTS"] [-r RUNS] [-w WARMUP]
                            [-k KILLED] [-o FILE]
  -b BINARY    quelp to measure (default: build/quelp of this checkout; $QUELP)
  -B BASELINE  a second quelp timed beside it, against the same floors (default: none)
  -n COUNTS  processes in the namespace beside the killed ones (default: "1000 3000 20000")
  -r RUNS    timed runs of each command at each count (default: 20)
  -w WARMUP  untimed runs of each before them (default: 3)
  -k KILLED  processes each kill ends, started afresh for every run (default: 10)
  -o FILE    also write the result table (Markdown) to FILE
USAGE
}

self=$(readlink -f "$0")
here=$(dirname "$self")
# shellcheck source=bench/idle.sh
source "$here/idle.sh"

quelp=${QUELP:-$here/../build/quelp}
baseline=
counts="1000 3000 20000"
runs=20
warmup=3
killed=10
outFile=
while getopts 'b:B:n:r:w:k:o:h' opt; do
  case $opt in
  b) quelp=$OPTARG ;;
  B) baseline=$OPTARG ;;
  n) counts=$OPTARG ;;
  r) runs=$OPTARG ;;
  w) warmup=$OPTARG ;;
  k) killed=$OPTARG ;;
  o) outFile=$OPTARG ;;
  h)
    usage
    exit 0
    ;;
  *)
    usage >&2
    exit 2
    ;;
  esac
done
requireNumbers floor_ratio.sh $counts $runs $warmup $killed
((runs > 0 && killed > 0)) || {
  echo "floor_ratio.sh: -r and -k must be at least 1" >&2
  exit 2
}
for binary in "$quelp" ${baseline:+"$baseline"}; do
  [[ -x $binary ]] || {
    echo "floor_ratio.sh: no quelp binary at $binary (build it first, or pass -b/-B)" >&2
    exit 2
  }
done
quelp=$(readlink -f "$quelp")
[[ -z $baseline ]] || baseline=$(readlink -f "$baseline")
[[ -z $outFile ]] || outFile=$(readlink -f "$outFile")

[[ -n ${QB_IN_NAMESPACE:-} ]] ||
  requireIdRoom floor_ratio.sh $(($(printf '%s\n' $counts | sort -n | tail -1) + killed))
enterPidNamespace "$self" -b "$quelp" ${baseline:+-B "$baseline"} -n "$counts" -r "$runs" -w "$warmup" -k "$killed" \
  ${outFile:+-o "$outFile"}

# --- From here on, pid 1 of the namespace.
work=$(mktemp -d /tmp/qf-XXXXXX)
trap 'rm -rf "$work"' EXIT
idle=$work/qf-idle
target=$work/qf-target
cp "$(readlink -f /bin/sleep)" "$idle"
cp "$idle" "$target"
floor=$work/floor
"${CC:-cc}" -O2 -o "$floor" "$here/floor.c"

listings=(-n "quelp /L" "$quelp /L")
kills=(-n "quelp /Q /Y NAME" "$quelp /Q /Y qf-target")
if [[ -n $baseline ]]; then
  listings+=(-n "baseline /L" "$baseline /L")
  kills+=(-n "baseline /Q /Y NAME" "$baseline /Q /Y qf-target")
fi
listings+=(-n "floor exe" "$floor exe")
kills+=(-n "floor k-lazy NAME" "$floor k-lazy qf-target")

results=$work/results.tsv
: >"$results"
# While a command runs, the namespace holds this shell, the timer and the
# idle ones, and for a kill the KILLED targets beside them.
for n in $(printf '%s\n' $counts | sort -n); do
  ((n >= 3)) || continue
  fillTo $((n - 2)) "$idle"
  processCount
  echo "== $((processes + 1)) processes" >&2
  python3 "$here/interleave.py" --warmup "$warmup" --runs "$runs" \
    --export-json "$work/list.json" "${listings[@]}"
  python3 "$here/interleave.py" --warmup "$warmup" --runs "$runs" \
    --target "$target infinity" --targets "$killed" --export-json "$work/kill.json" "${kills[@]}"
  python3 - "$n" "$work/list.json" "$work/kill.json" >>"$results" <<'PY'
import json, sys
for task, path in (("list", sys.argv[2]), ("kill", sys.argv[3])):
    for r in json.load(open(path))["results"]:
        print(f"{sys.argv[1]}\t{task}\t{r['command']}\t{r['median']}\t{r['cpu_median']}")
PY
done

report=$work/report.md
python3 - "$results" "$(date +%F), $(nproc) cores, Linux $(uname -r)" "$killed" >"$report" <<'PY'
import sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]
print(f"Run: {sys.argv[2]}; each kill ends {sys.argv[3]} processes.")
print()
print("| N | command | median wall ms | median user+sys ms | / floor, wall | / floor, CPU | within 1.15 (CPU) |")
print("|---:|---|---:|---:|---:|---:|---|")
groups = {}
for n, task, cmd, wall, cpu in rows:
    groups.setdefault((n, task), []).append((cmd, float(wall), float(cpu)))
for (n, task), cmds in groups.items():
    fc, fw, fu = next(c for c in cmds if c[0].startswith("floor"))
    for cmd, w, u in cmds:
        if cmd == fc:
            continue
        rc = u / fu if fu else float("nan")
        print(f"| {n} | `{cmd}` | {w * 1000:.2f} | {u * 1000:.2f} | {w / fw:.2f} | {rc:.2f} | {'yes' if rc <= 1.15 else 'no'} |")
    print(f"| {n} | `{fc}` | {fw * 1000:.2f} | {fu * 1000:.2f} | | | |")
PY
echo
cat "$report"
[[ -z $outFile ]] || cp "$report" "$outFile"
