#!/usr/bin/env bash
# Times quelp against the usual Linux tools on a system holding N idle
# processes of this script's own: listing, listing by name, the tree, and
# killing all N by name. It only ever signals processes it started itself,
# copies of sleep under a name no other process has.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: bench/compare.sh [-b BINARY] [-n "COUNTS"] [-r RUNS] [-k KILL_RUNS]
                        [-w WARMUP] [-s SYSCALL_N] [-o FILE]
  -b BINARY     quelp to measure (default: build/quelp of this checkout; $QUELP)
  -n COUNTS     numbers of idle processes to start (default: "100 1000 5000")
  -r RUNS       timed runs of each listing command (default: 10)
  -k KILL_RUNS  timed runs of each kill command, each on a fresh set (default: 5)
  -w WARMUP     untimed runs before the listings (default: 2)
  -s SYSCALL_N  process count at which system calls are counted (default: 1000)
  -o FILE       also write the result tables (Markdown) to FILE
EOF
}

self=$(readlink -f "$0")
here=$(dirname "$self")

# --- Request from hyperfine's --prepare: a fresh batch, once the previous one is gone.
if [[ ${1:-} == __batch ]]; then
  echo "spawn $2" >"$QB_CTL"
  read -r answer <"$QB_REPLY"
  [[ $answer == ok ]] || {
    echo "compare.sh: $answer" >&2
    exit 1
  }
  exit 0
fi

quelp=${QUELP:-$here/../build/quelp}
counts=${BENCH_COUNTS:-"100 1000 5000"}
runs=${BENCH_RUNS:-10}
killRuns=${BENCH_KILL_RUNS:-5}
warmup=${BENCH_WARMUP:-2}
syscallN=${BENCH_SYSCALL_N:-1000}
outFile=

while getopts 'b:n:r:k:w:s:o:h' opt; do
  case $opt in
  b) quelp=$OPTARG ;;
  n) counts=$OPTARG ;;
  r) runs=$OPTARG ;;
  k) killRuns=$OPTARG ;;
  w) warmup=$OPTARG ;;
  s) syscallN=$OPTARG ;;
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

for n in $counts $runs $killRuns $warmup $syscallN; do
  [[ $n =~ ^[0-9]+$ ]] || {
    echo "compare.sh: not a number: $n" >&2
    exit 2
  }
done
[[ -x $quelp ]] || {
  echo "compare.sh: no quelp binary at $quelp (build it first, or pass -b)" >&2
  exit 2
}
quelp=$(readlink -f "$quelp")

# --- Tools: hyperfine, pgrep/pkill/ps (procps), pstree/killall (psmisc), strace.
declare -A packageOf=([hyperfine]=hyperfine [pgrep]=procps [pkill]=procps [ps]=procps
  [pstree]=psmisc [killall]=psmisc [strace]=strace [python3]=python3)
missing=()
for tool in "${!packageOf[@]}"; do
  command -v "$tool" >/dev/null || missing+=("${packageOf[$tool]}")
done
if ((${#missing[@]})); then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  if ((EUID == 0)); then
    echo "compare.sh: installing ${missing[*]}" >&2
    apt-get install -y "${missing[@]}" >/dev/null 2>&1 ||
      { apt-get update >/dev/null 2>&1 && apt-get install -y "${missing[@]}" >/dev/null; }
  else
    echo "compare.sh: missing packages: ${missing[*]} (apt-get install them)" >&2
    exit 2
  fi
fi

# --- The processes: a copy of sleep under a unique name of at most 15 bytes,
# so that pgrep, pkill and killall (which match the 15-byte comm) and quelp
# (which matches the executable's base name) all see the same name.
work=$(mktemp -d /tmp/qb-XXXXXX)
name="qb$$-sleep"
copy=$work/$name
cp "$(readlink -f /bin/sleep)" "$copy"
export QB_CTL=$work/ctl QB_REPLY=$work/reply
mkfifo "$QB_CTL" "$QB_REPLY"

aliveCount() { pgrep -c -x -- "$name" || true; }

# Waits until the count of our processes (zombies included) is $1; 1 on timeout.
awaitCount() {
  local want=$1 deadline=$((SECONDS + 60))
  while [[ $(aliveCount) != "$want" ]]; do
    ((SECONDS < deadline)) || return 1
    sleep 0.01
  done
}

# The spawner is the parent of every batch, so that it, and not whatever
# pid 1 is, reaps them when they are killed; a zombie keeps its name.
spawner() {
  # Both ends held open here, so neither side ever blocks on the other's open.
  exec 3<>"$QB_CTL" 4<>"$QB_REPLY"
  local cmd n i
  while read -r cmd n <&3; do
    case $cmd in
    spawn)
      if ! awaitCount 0; then
        echo "previous kill left $(aliveCount) of our processes alive" >&4
        continue
      fi
      for ((i = 0; i < n; i++)); do
        "$copy" infinity </dev/null >/dev/null 2>&1 &
      done
      if awaitCount "$n"; then echo ok >&4; else echo "batch of $n did not start" >&4; fi
      ;;
    quit) break ;;
    esac
  done
}

# Ends our own processes only: those whose executable is our copy.
killOurs() {
  local p exe
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    [[ $exe == "$copy" ]] && kill -TERM "${p#/proc/}" 2>/dev/null
  done
  return 0
}

spawnerPid=
cleanup() {
  trap - EXIT INT TERM
  set +e
  killOurs
  if [[ -n $spawnerPid ]]; then
    awaitCount 0 || echo "compare.sh: $(aliveCount) processes named $name remain" >&2
    echo quit >"$QB_CTL"
    wait "$spawnerPid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

spawner &
spawnerPid=$!

startBatch() { "$self" __batch "$1"; }
stopBatch() {
  killOurs
  awaitCount 0
}

# Single-quotes a word for hyperfine's command splitting.
quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
q=$(quote "$quelp")

results=$work/results.tsv
syscalls=$work/syscalls.tsv
totals=$work/totals.tsv
: >"$results"
: >"$syscalls"
: >"$totals"

# hyperfine JSON -> rows: N, task, command, median wall s, mean user+sys s.
collect() {
  local n=$1 task=$2 json=$3
  python3 - "$n" "$task" "$json" >>"$results" <<'EOF'
import json, sys
n, task, path = sys.argv[1:]
for r in json.load(open(path))["results"]:
    print(f"{n}\t{task}\t{r['command']}\t{r['median']}\t{r['user'] + r['system']}")
EOF
}

hf() { hyperfine -N --style basic --time-unit millisecond "$@"; }

countSyscalls() {
  local n=$1 label=$2
  shift 2
  local trace=$work/strace.out out=$work/strace.stdout calls procs
  strace -c -f -o "$trace" "$@" >"$out"
  calls=$(awk '$NF == "total" { print $4 }' "$trace")
  procs=$(wc -l <"$out")
  printf '%s\t%s\t%s\t%s\n' "$n" "$label" "$procs" "$calls" >>"$syscalls"
}

syscallsDone=0
for n in $counts; do
  echo "== $n idle processes named $name" >&2
  startBatch "$n"
  listed=$("$quelp" /L "$name" | wc -l)
  if [[ $listed != "$n" ]]; then
    echo "compare.sh: quelp /L $name listed $listed processes, expected $n" >&2
    exit 1
  fi
  total=$(ps -e --no-headers | wc -l)
  echo "   processes on the system: $total" >&2
  printf '%s\t%s\n' "$n" "$total" >>"$totals"

  hf --warmup "$warmup" --runs "$runs" --export-json "$work/list.json" \
    -n "quelp /L" "$q /L" -n "ps -e -o pid=,args=" "ps -e -o pid=,args="
  collect "$n" "list all" "$work/list.json"
  hf --warmup "$warmup" --runs "$runs" --export-json "$work/name.json" \
    -n "quelp /L NAME" "$q /L $name" -n "pgrep -l -x NAME" "pgrep -l -x $name"
  collect "$n" "list by name" "$work/name.json"
  hf --warmup "$warmup" --runs "$runs" --export-json "$work/tree.json" \
    -n "quelp /L+" "$q /L+" -n "pstree -p" "pstree -p"
  collect "$n" "tree" "$work/tree.json"

  if [[ $n == "$syscallN" ]]; then
    countSyscalls "$n" "quelp /L" "$quelp" /L
    countSyscalls "$n" "ps -e -o pid=,args=" ps -e -o pid=,args=
    syscallsDone=1
  fi
  stopBatch

  # Every timed kill gets a fresh batch from --prepare, which first waits for
  # the previous batch to be gone: a kill that missed some fails the run.
  hf --runs "$killRuns" --prepare "$(quote "$self") __batch $n" --export-json "$work/kill.json" \
    -n "quelp /Y NAME" "$q /Y $name" -n "pkill -x NAME" "pkill -x $name" \
    -n "killall NAME" "killall $name"
  collect "$n" "kill all by name" "$work/kill.json"
  awaitCount 0 || {
    echo "compare.sh: the last kill left $(aliveCount) processes" >&2
    exit 1
  }
done

if ((!syscallsDone)); then
  echo "== $syscallN idle processes, system calls" >&2
  startBatch "$syscallN"
  countSyscalls "$syscallN" "quelp /L" "$quelp" /L
  countSyscalls "$syscallN" "ps -e -o pid=,args=" ps -e -o pid=,args=
  stopBatch
fi

report=$work/report.md
machine="$(date +%F), $(nproc) cores, Linux $(uname -r), $(hyperfine --version)"
python3 - "$results" "$syscalls" "$totals" "$machine" >"$report" <<'EOF'
import sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]
totals = dict(l.rstrip("\n").split("\t") for l in open(sys.argv[3]) if l.strip())
print(f"Run: {sys.argv[4]}.")
print()
print("| N | processes | task | command | median wall ms | quelp/peer wall | mean user+sys ms | quelp/peer CPU |")
print("|---:|---:|---|---|---:|---:|---:|---:|")
groups = {}
for n, task, cmd, wall, cpu in rows:
    groups.setdefault((n, task), []).append((cmd, float(wall), float(cpu)))
for (n, task), cmds in groups.items():
    qwall, qcpu = next((w, c) for cmd, w, c in cmds if cmd.startswith("quelp"))
    for cmd, wall, cpu in cmds:
        rw = "" if cmd.startswith("quelp") else f"{qwall / wall:.2f}"
        rc = "" if cmd.startswith("quelp") or cpu == 0 else f"{qcpu / cpu:.2f}"
        print(f"| {n} | {totals.get(n, '')} | {task} | `{cmd}` | {wall * 1000:.2f} | {rw} | {cpu * 1000:.2f} | {rc} |")
sys_rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[2]) if l.strip()]
if sys_rows:
    print()
    print("| N | command | processes listed | system calls | per process |")
    print("|---:|---|---:|---:|---:|")
    for n, cmd, procs, calls in sys_rows:
        per = int(calls) / int(procs) if int(procs) else 0
        print(f"| {n} | `{cmd}` | {procs} | {calls} | {per:.1f} |")
EOF
echo
cat "$report"
[[ -z $outFile ]] || cp "$report" "$outFile"
