#!/usr/bin/env bash
# Times `quelp PID` against `kill PID` (procps), each killing one fresh idle
# process, at several sizes of the process table: in a pid namespace of this
# script's own (bench/idle.sh), filled with idle copies of sleep to N
# processes. The two run in turn, one of each per round (bench/interleave.py),
# so that a slow spell of the machine falls on both alike.
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: bench/kill_pid.sh [-b BINARY] [-c BINARY] [-n "COUNTS"] [-r RUNS] [-w WARMUP] [-o FILE]
  -b BINARY  quelp to measure (default: build/quelp of this checkout; $QUELP)
  -c BINARY  a second quelp (built another way, say), timed in the same rounds
  -n COUNTS  processes in the namespace while a kill runs (default: "1000 5000 20000")
  -r RUNS    timed kills of each command at each count (default: 20)
  -w WARMUP  untimed kills of each before them (default: 3)
  -o FILE    also write the result table (Markdown) to FILE
USAGE
}

self=$(readlink -f "$0")
here=$(dirname "$self")
# shellcheck source=bench/idle.sh
source "$here/idle.sh"

quelp=${QUELP:-$here/../build/quelp}
second=
counts="1000 5000 20000"
runs=20
warmup=3
outFile=
while getopts 'b:c:n:r:w:o:h' opt; do
  case $opt in
  b) quelp=$OPTARG ;;
  c) second=$OPTARG ;;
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
requireNumbers kill_pid.sh $counts $runs $warmup
((runs > 0)) || {
  echo "kill_pid.sh: -r must be at least 1" >&2
  exit 2
}
[[ -x $quelp ]] || {
  echo "kill_pid.sh: no quelp binary at $quelp (build it first, or pass -b)" >&2
  exit 2
}
[[ -x /usr/bin/kill ]] || {
  echo "kill_pid.sh: /usr/bin/kill is missing (apt-get install procps)" >&2
  exit 2
}
quelp=$(readlink -f "$quelp")
if [[ -n $second ]]; then
  [[ -x $second ]] || {
    echo "kill_pid.sh: no quelp binary at $second" >&2
    exit 2
  }
  second=$(readlink -f "$second")
fi
[[ -z $outFile ]] || outFile=$(readlink -f "$outFile")

[[ -n ${QB_IN_NAMESPACE:-} ]] || requireIdRoom kill_pid.sh "$(printf '%s\n' $counts | sort -n | tail -1)"
enterPidNamespace "$self" -b "$quelp" ${second:+-c "$second"} -n "$counts" -r "$runs" -w "$warmup" ${outFile:+-o "$outFile"}

# --- From here on, pid 1 of the namespace.
work=$(mktemp -d /tmp/qk-XXXXXX)
trap 'rm -rf "$work"' EXIT
idle=$work/qk-idle
target=$work/qk-target
cp "$(readlink -f /bin/sleep)" "$idle"
cp "$idle" "$target"

secondCommand=()
[[ -z $second ]] || secondCommand=(-n "second quelp PID" "$second {pid}")
results=$work/results.tsv
: >"$results"
# While a command runs, the namespace holds this shell, the timer and the
# target beside the idle ones.
for n in $(printf '%s\n' $counts | sort -n); do
  ((n >= 3)) || continue
  fillTo $((n - 2)) "$idle"
  processCount
  echo "== $((processes + 2)) processes" >&2
  python3 "$here/interleave.py" --warmup "$warmup" --runs "$runs" \
    --target "$target infinity" --export-json "$work/kill.json" \
    -n "quelp PID" "$quelp {pid}" "${secondCommand[@]}" -n "kill PID" "/usr/bin/kill {pid}"
  python3 - "$n" "$work/kill.json" >>"$results" <<'PY'
import json, sys
for r in json.load(open(sys.argv[2]))["results"]:
    print(f"{sys.argv[1]}\t{r['command']}\t{r['median']}\t{r['cpu_median']}")
PY
done

report=$work/report.md
python3 - "$results" "$(date +%F), $(nproc) cores, Linux $(uname -r)" >"$report" <<'PY'
import sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]
print(f"Run: {sys.argv[2]}.")
print()
print("| N | command | median wall ms | median user+sys ms | quelp / kill, wall | quelp / kill, CPU |")
print("|---:|---|---:|---:|---:|---:|")
by_n = {}
for n, cmd, wall, cpu in rows:
    by_n.setdefault(n, {})[cmd] = (float(wall), float(cpu))
for n, cmds in by_n.items():
    kw, kc = cmds["kill PID"]
    for cmd, (qw, qc) in cmds.items():
        if cmd == "kill PID":
            continue
        print(f"| {n} | `{cmd}` | {qw * 1000:.2f} | {qc * 1000:.2f} | {qw / kw:.2f} | {qc / kc:.2f} |"
              if kc else f"| {n} | `{cmd}` | {qw * 1000:.2f} | {qc * 1000:.2f} | {qw / kw:.2f} | |")
    print(f"| {n} | `kill PID` | {kw * 1000:.2f} | {kc * 1000:.2f} | | |")
PY
echo
cat "$report"
[[ -z $outFile ]] || cp "$report" "$outFile"
