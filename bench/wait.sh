#!/usr/bin/env bash
# Stopping N processes that end on SIGTERM and waiting until they have ended:
# `quelp --wait NAME`, `killall -w NAME`, and `pkill -x NAME` followed by
# `pidwait -x NAME`, against the floor: the processes' own exit time, with
# SIGTERM sent by their parent and each end taken by its wait. It only ever
# signals processes it started itself, copies of sleep under a name no other
# process has.
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: bench/wait.sh [-b BINARY] [-n "COUNTS"] [-r RUNS] [-o FILE]
  -b BINARY  quelp to measure (default: build/quelp of this checkout)
  -n COUNTS  numbers of processes to stop (default: "100 1000")
  -r RUNS    timed runs of each command at each count, each on a fresh set (default: 5)
  -o FILE    also write the result table (Markdown) to FILE
USAGE
}

here=$(dirname "$(readlink -f "$0")")
quelp=$here/../build/quelp
counts="100 1000"
runs=5
output=
while getopts b:n:r:o:h option; do
  case $option in
  b) quelp=$OPTARG ;;
  n) counts=$OPTARG ;;
  r) runs=$OPTARG ;;
  o) output=$OPTARG ;;
  *) usage; exit 2 ;;
  esac
done
# killall is psmisc's; pkill, pidwait and pgrep are procps's (pidwait from
# procps-ng 3.3.17). As root the script installs what is missing.
declare -A packageOf=([killall]=psmisc [pkill]=procps [pidwait]=procps [pgrep]=procps)
missing=()
for tool in "${!packageOf[@]}"; do
  command -v "$tool" >/dev/null || missing+=("${packageOf[$tool]}")
done
if ((${#missing[@]})); then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  if ((EUID == 0)); then
    echo "wait.sh: installing ${missing[*]}" >&2
    apt-get install -y "${missing[@]}" >/dev/null 2>&1 ||
      { apt-get update >/dev/null 2>&1 && apt-get install -y "${missing[@]}" >/dev/null; }
  else
    echo "wait.sh: missing packages: ${missing[*]} (apt-get install them)" >&2
    exit 1
  fi
fi
[[ -x $quelp ]] || { echo "wait.sh: no $quelp; build it first" >&2; exit 1; }

work=$(mktemp -d /tmp/quelp-wait-bench-XXXXXX)
name=qw$$x$RANDOM
name=${name:0:15}
cp /bin/sleep "$work/$name"
trap 'pkill -KILL -x "$name" 2>/dev/null || true; rm -rf "$work"' EXIT


# spawn: N copies under a parent whose only work is to reap them (and, for
# the floor, to signal them itself); returns once every copy has exec'd.
# The parent reaps each copy as it ends, as a service's parent does, so that
# no tool waits for a zombie. With floor, it waits for "go" on the fifo, then
# times SIGTERM to the last end and writes the microseconds to $work/floor.
spawn() {
  local n=$1 floor=${2:-}
  rm -f "$work/go" "$work/floor"
  mkfifo "$work/go"
  (
    pids=()
    for ((i = 0; i < n; i++)); do
      "$work/$name" 300 &
      pids+=($!)
    done
    if [[ -n $floor ]]; then
      read -r _ <"$work/go"
      start=${EPOCHREALTIME/./}
      kill -TERM "${pids[@]}"
      wait
      end=${EPOCHREALTIME/./}
      echo $((end - start)) >"$work/floor"
    else
      wait
    fi
  ) &
  # A copy counts once it has exec'd: until then its command name is bash's.
  while (($(pgrep -c -x "$name" || true) < n)); do sleep 0.05; done
}

# gone: waits until no copy is left, zombies included.
gone() {
  while pgrep -x "$name" >/dev/null; do sleep 0.02; done
  wait 2>/dev/null || true
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# run_timed command words...: prints "wall cpu" in microseconds, the CPU
# being the user + system time of the command's processes. It runs in a
# subshell of its own, whose children are only the command's processes.
run_timed() {
  local start end rc=0 user sys
  start=${EPOCHREALTIME/./}
  "$@" </dev/null >/dev/null 2>&1 || rc=$?
  end=${EPOCHREALTIME/./}
  ((rc == 0)) || echo "wait.sh: $1 exited with $rc" >&2
  times >"$work/times"
  # The second line is the children's: "0m0.012s 0m0.034s".
  read -r user sys < <(sed -n 2p "$work/times")
  echo $((end - start)) $(($(seconds "$user") + $(seconds "$sys")))
}
seconds() { # 1m2.345s -> microseconds
  [[ $1 =~ ^([0-9]+)m([0-9]+)\.([0-9]{3})s$ ]]
  echo $(((10#${BASH_REMATCH[1]} * 60 + 10#${BASH_REMATCH[2]}) * 1000000 + 10#${BASH_REMATCH[3]} * 1000))
}

pkill_pidwait() {
  # pidwait answers 1 when every process has ended before it looks.
  pkill -x "$1" && { pidwait -x "$1" || (($? == 1)); }
}

# One round times each command once, on a fresh set; the order turns by one
# each round, so that a slow spell of the machine falls on all of them alike.
commands=(floor quelp killall pkill)
declare -A result cpu
for n in $counts; do
  for ((r = 0; r < runs; r++)); do
    shift_=$((r % ${#commands[@]}))
    for command in "${commands[@]:shift_}" "${commands[@]:0:shift_}"; do
      if [[ $command == floor ]]; then
        spawn "$n" floor
        echo go >"$work/go"
        while [[ ! -s $work/floor ]]; do sleep 0.01; done
        result[$n,floor]+="$(cat "$work/floor") "
        gone
        continue
      fi
      spawn "$n"
      case $command in
      quelp) t=$(run_timed "$quelp" --wait "$name") ;;
      killall) t=$(run_timed killall -w "$name") ;;
      pkill) t=$(run_timed pkill_pidwait "$name") ;;
      esac
      result[$n,$command]+="${t% *} "
      cpu[$n,$command]+="${t#* } "
      # Every copy must have ended by the command's own end; a zombie has,
      # even if its parent has not reaped it yet.
      left=$(pgrep -c -x -r R,S,D,T,t "$name" || true)
      ((left == 0)) || echo "wait.sh: $command left $left of $n" >&2
      gone
    done
  done
done

med() { tr ' ' '\n' <<<"$1" | grep . | median; }
table() {
  echo "Run: $(date +%F), $(nproc) cores, Linux $(uname -r), $runs runs of each at each N; medians."
  echo
  echo "| N | command | wall ms | user+sys ms | quelp / this, wall | quelp / this, CPU |"
  echo "|---:|---|---:|---:|---:|---:|"
  for n in $counts; do
    local qw qc w c
    qw=$(med "${result[$n,quelp]}")
    qc=$(med "${cpu[$n,quelp]}")
    for command in floor quelp killall pkill; do
      w=$(med "${result[$n,$command]}")
      c=$( [[ $command == floor ]] || med "${cpu[$n,$command]}")
      awk -v n="$n" -v cmd="$command" -v w="$w" -v c="$c" -v qw="$qw" -v qc="$qc" 'BEGIN {
        label["floor"] = "floor: SIGTERM from the parent to its last reaped end"
        label["quelp"] = "`quelp --wait NAME`"
        label["killall"] = "`killall -w NAME`"
        label["pkill"] = "`pkill -x NAME && pidwait -x NAME`"
        cs = c == "" ? "" : sprintf("%.1f", c / 1000)
        rw = cmd == "quelp" ? "" : sprintf("%.2f", qw / w)
        rc = cmd == "quelp" || c == "" || c == 0 ? "" : sprintf("%.2f", qc / c)
        printf "| %d | %s | %.1f | %s | %s | %s |\n", n, label[cmd], w / 1000, cs, rw, rc }'
    done
  done
}
echo
table
[[ -z $output ]] || table >"$output"
