#!/usr/bin/env bash
# Times one TAB of the bash completion (completion/quelp.bash) for a target,
# as readline calls it, at N processes: in a pid namespace of this script's
# own (bench/idle.sh), filled with idle copies of sleep under one name, under
# NAMES plain names, and under NAMES names that the completion must quote.
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: bench/completion.sh [-b BINARY] [-c SCRIPT] [-n N] [-d NAMES] [-r RUNS] [-o FILE]
  -b BINARY  quelp the completion asks (default: build/quelp of this checkout; $QUELP)
  -c SCRIPT  the completion to time (default: completion/quelp.bash of this checkout)
  -n N       processes in the namespace (default: 20000)
  -d NAMES   distinct names in the second and third fill (default: 1000)
  -r RUNS    timed TABs of each word (default: 10)
  -o FILE    also write the result table (Markdown) to FILE
USAGE
}

self=$(readlink -f "$0")
here=$(dirname "$self")
# shellcheck source=bench/idle.sh
source "$here/idle.sh"

quelp=${QUELP:-$here/../build/quelp}
script=$here/../completion/quelp.bash
n=20000
names=1000
runs=10
outFile=
while getopts 'b:c:n:d:r:o:h' opt; do
  case $opt in
  b) quelp=$OPTARG ;;
  c) script=$OPTARG ;;
  n) n=$OPTARG ;;
  d) names=$OPTARG ;;
  r) runs=$OPTARG ;;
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
requireNumbers completion.sh $n $names $runs
((runs > 0 && names > 0)) || {
  echo "completion.sh: -d and -r must be at least 1" >&2
  exit 2
}
[[ -x $quelp ]] || {
  echo "completion.sh: no quelp binary at $quelp (build it first, or pass -b)" >&2
  exit 2
}
quelp=$(readlink -f "$quelp")
script=$(readlink -f "$script")
[[ -z $outFile ]] || outFile=$(readlink -f "$outFile")

# Each fill runs in a namespace of its own, which the kernel empties as it
# ends; its rows go to the file named by QB_ROWS.
if [[ -z ${QB_IN_NAMESPACE:-} ]]; then
  requireIdRoom completion.sh "$n"
  rows=$(mktemp /tmp/qt-rows-XXXXXX)
  trap 'rm -f "$rows"' EXIT
  for fill in one plain quoted; do
    QB_ROWS=$rows QB_FILL=$fill inPidNamespace "$self" -b "$quelp" -c "$script" -n "$n" -d "$names" -r "$runs"
  done
  report=$(
    echo "Run: $(date +%F), $(nproc) cores, Linux $(uname -r), $("$BASH" --version | head -n 1)."
    echo
    echo "| processes | names | TAB after | candidates (lines of /L) | median s |"
    echo "|---:|---|---|---:|---:|"
    cat "$rows"
  )
  echo
  echo "$report"
  [[ -z $outFile ]] || echo "$report" >"$outFile"
  exit 0
fi

# --- From here on, pid 1 of the namespace, and then the shell that times.
# shellcheck source=completion/quelp.bash
source "$script"

# tab WORD: one completion of WORD after "quelp ", in microseconds; the
# candidates' count in candidates.
tab() {
  local start=${EPOCHREALTIME/./}
  COMP_WORDS=("$quelp" "$1")
  COMP_CWORD=1
  COMPREPLY=()
  _quelp "$quelp" "$1" "$quelp" || true
  elapsed=$((${EPOCHREALTIME/./} - start))
  candidates=${#COMPREPLY[@]}
}

# row LABEL COMMAND CANDIDATES MICROSECONDS
row() {
  printf '| %s | %s | %s | %s | %d.%03d |\n' "$processes" "$1" "$2" "$3" \
    $(($4 / 1000000)) $(($4 / 1000 % 1000)) >>"$QB_ROWS"
  echo "   $1, $2: $3 candidates, $(($4 / 1000)) ms" >&2
}

if [[ -z ${QB_TABS:-} ]]; then
  work=$(mktemp -d /tmp/qt-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  sleep=$(readlink -f /bin/sleep)
  programs=()
  case $QB_FILL in
  one)
    label="one name"
    cp "$sleep" "$work/qc-idle"
    programs=("$work/qc-idle")
    ;;
  plain)
    label="$names plain names"
    for ((i = 0; i < names; i++)); do
      cp "$sleep" "$work/qc-idle-$i"
      programs+=("$work/qc-idle-$i")
    done
    ;;
  quoted)
    label="$names names to quote"
    for ((i = 0; i < names; i++)); do
      cp "$sleep" "$work/qc idle \$$i"
      programs+=("$work/qc idle \$$i")
    done
    ;;
  esac
  fillTo "$n" "${programs[@]}"
  processCount
  echo "== $processes processes: $label" >&2
  # The TABs are timed in a shell of their own: bash's bookkeeping of its
  # children costs every command it runs, and a user's shell does not own the
  # processes of the fill.
  QB_TABS=1 QB_LABEL=$label QB_PROCESSES=$processes "$BASH" "$self" -b "$quelp" -c "$script" \
    -n "$n" -d "$names" -r "$runs"
  exit
fi
label=$QB_LABEL
processes=$QB_PROCESSES

# The listing alone: what no completion can go below.
start=${EPOCHREALTIME/./}
listed=$("$quelp" /L | wc -l)
row "$label" '`quelp /L \| wc -l`' "$listed" $((${EPOCHREALTIME/./} - start))
for word in "" q 1 qc; do
  times=()
  tab "$word"
  for ((run = 0; run < runs; run++)); do
    tab "$word"
    times+=("$elapsed")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  what="\`quelp $word\`"
  [[ -n $word ]] || what='`quelp` (nothing typed)'
  row "$label" "$what" "$candidates" "$median"
done
