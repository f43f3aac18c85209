#!/usr/bin/env bash
# Times quelp against the usual Linux tools, and against floor.c (the least
# work the same task can do), on a system holding N idle processes of this
# script's own: listing, listing by name, the tree, killing all N by name and
# killing a few among N; and counts system calls per process. It only ever
# signals processes it started itself, copies of sleep under names no other
# process has.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: bench/compare.sh [-b BINARY] [-n "COUNTS"] [-r RUNS] [-k KILL_RUNS]
                        [-w WARMUP] [-m FEW] [-s SYSCALL_N] [-z SYSCALL_N0]
                        [-t "TASKS"] [-o FILE]
  -b BINARY     quelp to measure (default: build/quelp of this checkout; $QUELP)
  -n COUNTS     numbers of idle processes to start (default: "100 1000 5000")
  -r RUNS       timed runs of each listing command (default: 10)
  -k KILL_RUNS  timed runs of each kill command, each on a fresh set (default: 5)
  -w WARMUP     untimed runs before the listings (default: 2)
  -m FEW        processes the kill of a few kills among the N (default: 10)
  -s SYSCALL_N  process count at which system calls are counted
                (default: the largest of COUNTS)
  -z SYSCALL_N0 the smaller count whose calls are subtracted as start-up (default: 0)
  -t TASKS      which to run, of: list name tree kill-all kill-few syscalls
                (default: all of them)
  -o FILE       also write the result tables (Markdown) to FILE
EOF
}

self=$(readlink -f "$0")
here=$(dirname "$self")

# --- Request from the timer's --prepare: a fresh batch, once the previous one is gone.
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
few=${BENCH_FEW:-10}
syscallN=${BENCH_SYSCALL_N:-}
syscallN0=${BENCH_SYSCALL_N0:-0}
tasks=${BENCH_TASKS:-"list name tree kill-all kill-few syscalls"}
outFile=

while getopts 'b:n:r:k:w:m:s:z:t:o:h' opt; do
  case $opt in
  b) quelp=$OPTARG ;;
  n) counts=$OPTARG ;;
  r) runs=$OPTARG ;;
  k) killRuns=$OPTARG ;;
  w) warmup=$OPTARG ;;
  m) few=$OPTARG ;;
  s) syscallN=$OPTARG ;;
  z) syscallN0=$OPTARG ;;
  t) tasks=$OPTARG ;;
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

if [[ -z $syscallN ]]; then
  read -r -a countList <<<"$counts"
  syscallN=$(printf '%s\n' "${countList[@]}" | sort -n | tail -n 1)
fi
for n in $counts $runs $killRuns $warmup $few $syscallN $syscallN0; do
  [[ $n =~ ^[0-9]+$ ]] || {
    echo "compare.sh: not a number: $n" >&2
    exit 2
  }
done
((runs > 0 && killRuns > 0 && few > 0)) || {
  echo "compare.sh: -r, -k and -m must be at least 1" >&2
  exit 2
}
((syscallN0 < syscallN)) || {
  echo "compare.sh: -z must be below -s" >&2
  exit 2
}
tasks=${tasks//,/ }
for t in $tasks; do
  [[ $t =~ ^(list|name|tree|kill-all|kill-few|syscalls)$ ]] || {
    echo "compare.sh: no such task: $t" >&2
    exit 2
  }
done
wants() { [[ " $tasks " == *" $1 "* ]]; }
[[ -x $quelp ]] || {
  echo "compare.sh: no quelp binary at $quelp (build it first, or pass -b)" >&2
  exit 2
}
quelp=$(readlink -f "$quelp")

# --- Tools: pgrep/pkill/ps (procps), pstree/killall (psmisc), strace, a C compiler.
cc=${CC:-cc}
declare -A packageOf=([pgrep]=procps [pkill]=procps [ps]=procps
  [pstree]=psmisc [killall]=psmisc [strace]=strace [python3]=python3 [$cc]=gcc)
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
# (which matches the executable's base name) all see the same name. A second
# copy under another name fills the system around the few that one kill takes.
work=$(mktemp -d /tmp/qb-XXXXXX)
name="qb$$-sleep"
otherName="qb$$-idle"
copy=$work/$name
other=$work/$otherName
cp "$(readlink -f /bin/sleep)" "$copy"
cp "$copy" "$other"
export QB_CTL=$work/ctl QB_REPLY=$work/reply
mkfifo "$QB_CTL" "$QB_REPLY"

floor=$work/floor
"$cc" -O2 -o "$floor" "$here/floor.c"

aliveCount() { pgrep -c -x -- "${1:-$name}" || true; }

# Waits until the count of processes named $2 (ours; zombies included) is $1;
# 1 on timeout.
awaitCount() {
  local want=$1 deadline=$((SECONDS + 60))
  while [[ $(aliveCount "${2:-$name}") != "$want" ]]; do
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
    others)
      for ((i = 0; i < n; i++)); do
        "$other" infinity </dev/null >/dev/null 2>&1 &
      done
      if awaitCount "$n" "$otherName"; then echo ok >&4; else echo "$n others did not start" >&4; fi
      ;;
    quit) break ;;
    esac
  done
}

# Ends our own processes only: those whose executable is one of our copies.
killOurs() {
  local p exe
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    [[ $exe == "$copy" || $exe == "$other" ]] && kill -TERM "${p#/proc/}" 2>/dev/null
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
    awaitCount 0 "$otherName" ||
      echo "compare.sh: $(aliveCount "$otherName") processes named $otherName remain" >&2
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
startOthers() {
  local answer
  ((${1} > 0)) || return 0
  echo "others $1" >"$QB_CTL"
  read -r answer <"$QB_REPLY"
  [[ $answer == ok ]] || {
    echo "compare.sh: $answer" >&2
    exit 1
  }
}
stopBatch() {
  killOurs
  awaitCount 0 && awaitCount 0 "$otherName"
}
procCount() {
  local entries=(/proc/[0-9]*)
  echo "${#entries[@]}"
}

# Single-quotes a word for the timer's command splitting.
quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
q=$(quote "$quelp")
f=$(quote "$floor")

results=$work/results.tsv
syscalls=$work/syscalls.tsv
totals=$work/totals.tsv
: >"$results"
: >"$syscalls"
: >"$totals"

# timer JSON -> rows: N, task, command, median wall s, median user+sys s.
collect() {
  local n=$1 task=$2 json=$3
  python3 - "$n" "$task" "$json" >>"$results" <<'EOF'
import json, sys
n, task, path = sys.argv[1:]
for r in json.load(open(path))["results"]:
    print(f"{n}\t{task}\t{r['command']}\t{r['median']}\t{r['cpu_median']}")
EOF
}

# Every command of one call runs once per round, in turn.
timed() { python3 "$here/interleave.py" "$@"; }

# The calls of one run, start-up included: calls and the count given.
traceCalls() {
  local trace=$work/strace.out count
  # killall and a kill that finds nothing end with 1; the count still stands.
  strace -c -f -o "$trace" "$@" >"$work/strace.stdout" || true
  count=$(awk '$NF == "total" { print $4 }' "$trace")
  [[ $count =~ ^[0-9]+$ ]] || {
    echo "compare.sh: no system call count from strace $*" >&2
    exit 1
  }
  echo "$count"
}

# Times the kills of $2 of our processes among $1 on the system, $2 fresh for
# every run; the task is named $3.
timeKills() {
  local n=$1 targets=$2 task=$3
  # Every timed kill gets a fresh batch from --prepare, which first waits for
  # the previous batch to be gone: a kill that missed some fails the run.
  timed --runs "$killRuns" --prepare "$(quote "$self") __batch $targets" \
    --export-json "$work/kill.json" \
    -n "quelp /Y NAME" "$q /Y $name" -n "floor kill NAME" "$f kill $name" \
    -n "killall NAME" "killall $name" -n "pkill -x NAME" "pkill -x $name"
  collect "$n" "$task" "$work/kill.json"
  awaitCount 0 || {
    echo "compare.sh: the last kill left $(aliveCount) processes" >&2
    exit 1
  }
}

for n in $counts; do
  fewHere=$((few < n ? few : n))
  if wants list || wants name || wants tree; then
    echo "== $n idle processes named $name" >&2
    startBatch "$n"
    listed=$("$quelp" /L "$name" | wc -l)
    if [[ $listed != "$n" ]]; then
      echo "compare.sh: quelp /L $name listed $listed processes, expected $n" >&2
      exit 1
    fi
    total=$(procCount)
    echo "   processes on the system: $total" >&2
    printf '%s\t%s\n' "$n" "$total" >>"$totals"

    if wants list; then
      timed --warmup "$warmup" --runs "$runs" --export-json "$work/list.json" \
        -n "quelp /L" "$q /L" -n "floor links" "$f links" \
        -n "ps -e -o pid=,args=" "ps -e -o pid=,args="
      collect "$n" "list all" "$work/list.json"
    fi
    if wants name; then
      timed --warmup "$warmup" --runs "$runs" --export-json "$work/name.json" \
        -n "quelp /L NAME" "$q /L $name" -n "pgrep -l -x NAME" "pgrep -l -x $name"
      collect "$n" "list by name" "$work/name.json"
    fi
    if wants tree; then
      timed --warmup "$warmup" --runs "$runs" --export-json "$work/tree.json" \
        -n "quelp /L+" "$q /L+" -n "floor tree" "$f tree" -n "pstree -p" "pstree -p"
      collect "$n" "tree" "$work/tree.json"
    fi
    stopBatch
  fi

  if wants kill-all; then
    echo "== kill all $n named $name" >&2
    timeKills "$n" "$n" "kill all N by name"
  fi

  if wants kill-few; then
    echo "== kill $fewHere named $name among $((n - fewHere)) named $otherName" >&2
    startOthers $((n - fewHere))
    grep -q "^$n	" "$totals" || printf '%s\t%s\n' "$n" $(($(procCount) + fewHere)) >>"$totals"
    timeKills "$n" "$fewHere" "kill $few of N by name"
    stopBatch
  fi
done

# System calls per process: the calls of a run on N processes less those of a
# run on N0, over the difference in processes, so that start-up drops out.
# The kills take FEW at both counts, so that their cost drops out as well.
countSyscalls() {
  local n=$1 procs
  echo "== system calls at $n idle processes" >&2
  startBatch "$n"
  for cmd in "quelp /L" "floor links" "ps -e -o pid=,args="; do
    case $cmd in
    "quelp /L") calls=$(traceCalls "$quelp" /L) ;;
    "floor links") calls=$(traceCalls "$floor" links) ;;
    *) calls=$(traceCalls ps -e -o pid=,args=) ;;
    esac
    procs=$(wc -l <"$work/strace.stdout")
    printf '%s\t%s\t%s\t%s\n' "$n" "$cmd" "$procs" "$calls" >>"$syscalls"
  done
  stopBatch
  startOthers $((n > few ? n - few : 0))
  for cmd in "quelp /Y NAME" "floor kill NAME" "killall NAME"; do
    startBatch "$few"
    # Other users' processes come and go meanwhile: the mean of before and after.
    procs=$(procCount)
    case $cmd in
    "quelp /Y NAME") calls=$(traceCalls "$quelp" /Y "$name") ;;
    "floor kill NAME") calls=$(traceCalls "$floor" kill "$name") ;;
    *) calls=$(traceCalls killall "$name") ;;
    esac
    procs=$(((procs + $(procCount)) / 2))
    awaitCount 0 || {
      echo "compare.sh: $cmd under strace left $(aliveCount) processes" >&2
      exit 1
    }
    printf '%s\t%s\t%s\t%s\n' "$n" "$cmd ($few killed)" "$procs" "$calls" >>"$syscalls"
  done
  stopBatch
}
if wants syscalls; then
  countSyscalls "$syscallN0"
  countSyscalls "$syscallN"
fi

report=$work/report.md
machine="$(date +%F), $(nproc) cores, Linux $(uname -r), $("$cc" --version | head -n 1)"
python3 - "$results" "$syscalls" "$totals" "$machine" "$syscallN0" "$syscallN" "$few" >"$report" <<'EOF'
import sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]
totals = dict(l.rstrip("\n").split("\t") for l in open(sys.argv[3]) if l.strip())
n0, n1, few = sys.argv[5], sys.argv[6], sys.argv[7]
print(f"Run: {sys.argv[4]}.")
groups = {}
for n, task, cmd, wall, cpu in rows:
    groups.setdefault((n, task), {})[cmd] = (float(wall), float(cpu))
if groups:
    print()
    print("| N | processes | task | command | median wall ms | median user+sys ms | quelp / this, wall | quelp / this, CPU |")
    print("|---:|---:|---|---|---:|---:|---:|---:|")
for (n, task), cmds in groups.items():
    qwall, qcpu = next(v for cmd, v in cmds.items() if cmd.startswith("quelp"))
    for cmd, (wall, cpu) in cmds.items():
        mine = cmd.startswith("quelp")
        rw = "" if mine else f"{qwall / wall:.2f}"
        rc = "" if mine or cpu == 0 else f"{qcpu / cpu:.2f}"
        print(f"| {n} | {totals.get(n, '')} | {task} | `{cmd}` | {wall * 1000:.2f} | {cpu * 1000:.2f} | {rw} | {rc} |")

sys_rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[2]) if l.strip()]
calls = {}
for n, cmd, procs, count in sys_rows:
    calls.setdefault(cmd, {})[n] = (int(procs), int(count))
perProcess = {}
if calls:
    print()
    print(f"System calls (`strace -c -f`), at N = {n0} and N = {n1}; per process is the"
          " difference in calls over the difference in processes, so that start-up drops out:")
    print()
    print(f"| command | processes at {n0} | calls | processes at {n1} | calls | per process |")
    print("|---|---:|---:|---:|---:|---:|")
    for cmd, at in calls.items():
        if n0 not in at or n1 not in at:
            continue
        (p0, c0), (p1, c1) = at[n0], at[n1]
        per = (c1 - c0) / (p1 - p0) if p1 != p0 else float("nan")
        perProcess[cmd] = per
        print(f"| `{cmd}` | {p0} | {c0} | {p1} | {c1} | {per:.2f} |")

# The targets, at the largest N timed.
largest = max((int(n) for n, _ in groups), default=None)
if groups or perProcess:
    print()
    print(f"Targets, at N = {largest}:" if groups else "Targets:")
    print()
    print("| target | limit | CPU | wall | met |")
    print("|---|---:|---:|---:|---|")
def ratio(task, mine, peer, limit, label, cpuOnly=False):
    cmds = groups.get((str(largest), task), {})
    if mine not in cmds or peer not in cmds:
        return
    (mw, mc), (pw, pc) = cmds[mine], cmds[peer]
    rc, rw = mc / pc, mw / pw
    if cpuOnly:
        met = "yes" if rc <= limit else "no"
    else:
        met = {(True, True): "yes", (True, False): "CPU only", (False, True): "wall only"}.get((rc <= limit, rw <= limit), "no")
    print(f"| {label} | {limit} | {rc:.2f} | {rw:.2f} | {met} |")
ratio("list all", "quelp /L", "floor links", 1.3, "`quelp /L` / `floor links`")
ratio("tree", "quelp /L+", "floor tree", 1.15, "`quelp /L+` / `floor tree`")
ratio(f"kill {few} of N by name", "quelp /Y NAME", "killall NAME", 0.40,
      f"`quelp /Y NAME` / `killall NAME`, {few} of N killed", cpuOnly=True)
ratio("kill all N by name", "quelp /Y NAME", "killall NAME", 0.80,
      "`quelp /Y NAME` / `killall NAME`, all N killed", cpuOnly=True)
for cmd, per in perProcess.items():
    if cmd.startswith("quelp"):
        print(f"| system calls per process, `{cmd}` | 1.2 | {per:.2f} | | {'yes' if per <= 1.2 else 'no'} |")
EOF
echo
cat "$report"
[[ -z $outFile ]] || cp "$report" "$outFile"
