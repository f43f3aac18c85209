# Sourced by the benchmarks that need a system of a known size: the script
# runs again as pid 1 of a pid namespace of its own, with its own /proc, and
# fills it with idle copies of sleep. Every process it starts there ends when
# it does, by the kernel's hand, so nothing outlives a run and no foreign
# process is ever counted, listed or signalled.

# inPidNamespace COMMAND...: runs COMMAND as pid 1 of a new pid namespace,
# with QB_IN_NAMESPACE set; its status.
inPidNamespace() {
  local -a user=()
  ((EUID == 0)) || user=(--user --map-root-user)
  QB_IN_NAMESPACE=1 unshare "${user[@]}" --pid --fork --mount-proc -- "$@"
}

# enterPidNamespace SCRIPT ARGS...: runs SCRIPT ARGS... in a namespace and
# exits with its status; returns at once where it already runs there.
enterPidNamespace() {
  [[ -n ${QB_IN_NAMESPACE:-} ]] && return 0
  inPidNamespace "$@"
  exit
}

# requireNumbers SCRIPT VALUE...: stops the script with status 2 unless each
# VALUE is a decimal number.
requireNumbers() {
  local script=$1 value
  shift
  for value in "$@"; do
    [[ $value =~ ^[0-9]+$ ]] || {
      echo "$script: not a number: $value" >&2
      exit 2
    }
  done
}

# requireIdRoom SCRIPT COUNT: stops the script with status 2 where COUNT
# more processes would leave the machine fewer than 4000 ids: a namespace's
# processes take ids of the whole machine's too.
requireIdRoom() {
  local tasks pidMax
  tasks=$(ps -e -o nlwp= | awk '{ s += $1 } END { print s }')
  pidMax=$(cat /proc/sys/kernel/pid_max)
  if ((tasks + $2 + 4000 > pidMax)); then
    echo "$1: $tasks tasks run now; $2 more would leave fewer than 4000" \
      "of pid_max $pidMax: try later" >&2
    exit 2
  fi
}

# processCount: sets processes to the count of this namespace's, this shell
# included (in this shell: a subshell would count itself).
processCount() {
  local entries=(/proc/[0-9]*)
  processes=${#entries[@]}
}

# fillTo N PROGRAM...: starts the PROGRAMs (copies of sleep) in turn until
# the namespace holds N processes, and waits until each of them has left
# this shell's executable for its own.
fillTo() {
  local want=$1 i deadline=$((SECONDS + 120))
  shift
  processCount
  for ((i = processes; i < want; i++)); do
    "${@:i % $# + 1:1}" infinity </dev/null >/dev/null 2>&1 &
  done
  while shellCount && ((shells > 1)); do
    ((SECONDS < deadline)) || {
      echo "idle.sh: $want processes did not start" >&2
      return 1
    }
    sleep 0.05
  done
}

# shellCount: sets shells to the processes that run this shell's executable:
# this shell, and children that have not yet run their own. (Counted in this
# shell, not in a subshell, which would count itself.)
shellCount() {
  local p
  shells=0
  for p in /proc/[0-9]*/exe; do
    [[ $p -ef $BASH ]] && shells=$((shells + 1))
  done
  return 0
}
