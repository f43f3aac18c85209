#!/usr/bin/env bash
# Times quelp's matching at scale: `quelp /L 'PATTERN*'` and a kill by
# wildcard, against the floor of a listing (`floor links`, bench/floor.c) and
# of a kill by name (`floor kill NAME`), in a pid namespace of this script's
# own (bench/idle.sh) filled with idle copies of sleep to N processes. The
# commands of one task run in turn, one of each per round
# (bench/interleave.py), so that a slow spell of the machine falls on all
# alike. -B adds the same commands of a second quelp (an older build, say).
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: bench/match_scale.sh [-b BINARY] [-B BASELINE] [-n "COUNTS"] [-r RUNS] [-w WARMUP] [-o FILE]
  -b BINARY    quelp to measure (default: build/quelp of this checkout; $QUELP)
  -B BASELINE  a second quelp timed beside it (default: none)
  -n COUNTS    processes in the namespace while a command runs (default: "20000")
  -r RUNS      timed runs of each command at each count (default: 10)
  -w WARMUP    untimed runs of each before them (default: 2)
  -o FILE      also write the result table (Markdown) to FILE
USAGE
}

self=$(readlink -f "$0")
here=$(dirname "$self")
# shellcheck source=bench/idle.sh
source "$here/idle.sh"

quelp=${QUELP:-$here/../build/quelp}
baseline=
counts="20000"
runs=10
warmup=2
outFile=
while getopts 'b:B:n:r:w:o:h' opt; do
  case $opt in
  b) quelp=$OPTARG ;;
  B) baseline=$OPTARG ;;
  n) counts=$OPTARG ;;
  r) runs=$OPTARG ;;
  w) warmup=$OPTARG ;;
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
requireNumbers match_scale.sh $counts $runs $warmup
((runs > 0)) || {
  echo "match_scale.sh: -r must be at least 1" >&2
  exit 2
}
for binary in "$quelp" ${baseline:+"$baseline"}; do
  [[ -x $binary ]] || {
    echo "match_scale.sh: no quelp binary at $binary (build it first, or pass -b/-B)" >&2
    exit 2
  }
done
quelp=$(readlink -f "$quelp")
[[ -z $baseline ]] || baseline=$(readlink -f "$baseline")
[[ -z $outFile ]] || outFile=$(readlink -f "$outFile")

if [[ -z ${QB_IN_NAMESPACE:-} ]]; then
  requireIdRoom match_scale.sh "$(printf '%s\n' $counts | sort -n | tail -1)"
fi

enterPidNamespace "$self" -b "$quelp" ${baseline:+-B "$baseline"} -n "$counts" -r "$runs" \
  -w "$warmup" ${outFile:+-o "$outFile"}

# --- From here on, pid 1 of the namespace.
work=$(mktemp -d /tmp/qm-XXXXXX)
trap 'rm -rf "$work"' EXIT
idle=$work/qm-idle
listed=$work/qm-listed
target=$work/qm-target
cp "$(readlink -f /bin/sleep)" "$idle"
cp "$idle" "$listed"
cp "$idle" "$target"
floor=$work/floor
"${CC:-cc}" -O2 -o "$floor" "$here/floor.c"

# commandsOf LABEL BINARY: the -n NAME COMMAND pairs of one quelp for the
# listings, in the array listings, and for the kill, in kills.
listings=()
kills=()
commandsOf() {
  local label=$1 binary=$2
  listings+=(-n "$label /L 'qm-idle*'" "$binary /L qm-idle*")
  listings+=(-n "$label /L 'qm-list*'" "$binary /L qm-list*")
  listings+=(-n "$label /L" "$binary /L")
  kills+=(-n "$label /Y 'qm-targ*'" "$binary /Y qm-targ*")
}
commandsOf quelp "$quelp"
[[ -z $baseline ]] || commandsOf baseline "$baseline"
listings+=(-n "floor links" "$floor links")
kills+=(-n "floor kill qm-target" "$floor kill qm-target")

results=$work/results.tsv
: >"$results"
# While a command runs, the namespace holds this shell, the timer, one
# qm-listed (the listing of one) and, for a kill, its target beside the idle
# ones.
"$listed" infinity </dev/null >/dev/null 2>&1 &
for n in $(printf '%s\n' $counts | sort -n); do
  ((n >= 4)) || continue
  fillTo $((n - 2)) "$idle"
  processCount
  echo "== $((processes + 2)) processes" >&2
  python3 "$here/interleave.py" --warmup "$warmup" --runs "$runs" \
    --export-json "$work/list.json" "${listings[@]}"
  python3 "$here/interleave.py" --warmup "$warmup" --runs "$runs" \
    --target "$target infinity" --export-json "$work/kill.json" "${kills[@]}"
  python3 - "$n" "$work/list.json" "$work/kill.json" >>"$results" <<'PY'
import json, sys
for task, path in (("list", sys.argv[2]), ("kill", sys.argv[3])):
    for r in json.load(open(path))["results"]:
        print(f"{sys.argv[1]}\t{task}\t{r['command']}\t{r['median']}\t{r['cpu_median']}")
PY
done

report=$work/report.md
python3 - "$results" "$(date +%F), $(nproc) cores, Linux $(uname -r)" >"$report" <<'PY'
import sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]
print(f"Run: {sys.argv[2]}.")
print()
print("| N | command | median wall ms | median user+sys ms | / floor links, wall | / floor links, CPU | / floor kill, wall | / floor kill, CPU |")
print("|---:|---|---:|---:|---:|---:|---:|---:|")
by_n = {}
for n, task, cmd, wall, cpu in rows:
    by_n.setdefault(n, []).append((task, cmd, float(wall), float(cpu)))
def ratio(a, b):
    return f"{a / b:.2f}" if b else ""
for n, cmds in by_n.items():
    floors = {cmd.split()[1]: (w, c) for _, cmd, w, c in cmds if cmd.startswith("floor ")}
    lw, lc = floors["links"]
    kw, kc = floors["kill"]
    for task, cmd, w, c in cmds:
        kill = task == "kill" and not cmd.startswith("floor")
        print(f"| {n} | `{cmd}` | {w * 1000:.2f} | {c * 1000:.2f} | {ratio(w, lw)} | {ratio(c, lc)} |"
              f" {ratio(w, kw) if kill else ''} | {ratio(c, kc) if kill else ''} |")
PY
echo
cat "$report"
[[ -z $outFile ]] || cp "$report" "$outFile"
