#!/usr/bin/env bash
# The bash completion script through bash's own completion interface: the
# function that `complete -p quelp` names, called as readline calls it, with
# COMP_WORDS, COMP_CWORD, COMP_LINE and COMP_POINT set, its COMPREPLY checked.
# Targets come from the quelp under test, found as "quelp" on PATH; the only
# processes completed by name are copies of sleep this script starts and kills.
# Usage: completion_test.sh QUELP_BINARY COMPLETION_SCRIPT
set -u
binary=$1 script=$2
failures=0

work=$(mktemp -d "${TMPDIR:-/tmp}/quelp-completion-XXXXXX") || exit 1
children=()
cleanup() {
    local pid
    for pid in "${children[@]}"; do
        kill -KILL "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
ln -s "$binary" "$work/quelp"
PATH=$work:$PATH

# shellcheck source=/dev/null
source "$script" || exit 1
registered=$(complete -p quelp 2>&1)
function=${registered#complete -F }
function=${function%% *}
if [[ $registered != "complete -F $function quelp" ]] || ! declare -F "$function" >/dev/null; then
    echo "FAIL: complete -p quelp gave: $registered"
    exit 1
fi

# complete LINE: completes the last word of LINE (or an empty one after a
# trailing blank) as readline would; the candidates, sorted, one a line.
complete_line() {
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    read -r -a COMP_WORDS <<<"$COMP_LINE"
    [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

# complete_word WORD: completes "quelp WORD" with WORD as one word, as
# readline splits a word that holds a quoted blank.
complete_word() {
    COMP_LINE="quelp $1"
    COMP_POINT=${#COMP_LINE}
    COMP_WORDS=(quelp "$1")
    COMP_CWORD=1
    COMPREPLY=()
    "$function" quelp "$1" quelp
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

# expect NAME LINE CANDIDATES...: exactly these candidates.
expect() {
    local name=$1 line=$2 got want
    shift 2
    got=$(complete_line "$line")
    want=$(printf '%s\n' "$@" | sort)
    if [[ $got != "$want" ]]; then
        echo "FAIL: $name: '$line' gave [${got//$'\n'/ }], want [${want//$'\n'/ }]"
        failures=$((failures + 1))
    fi
}

# expect_among NAME LINE CANDIDATE: the candidate is offered, once.
expect_among() {
    local name=$1 line=$2 candidate=$3 count
    count=$(complete_line "$line" | grep -cxF -- "$candidate")
    if [[ $count != 1 ]]; then
        echo "FAIL: $name: '$line' offered '$candidate' $count times"
        failures=$((failures + 1))
    fi
}

expect_none() {
    local name=$1 line=$2 got
    got=$(complete_line "$line")
    if [[ -n $got ]]; then
        echo "FAIL: $name: '$line' gave [${got//$'\n'/ }], want nothing"
        failures=$((failures + 1))
    fi
}

# Options, in the case the letter is typed.
expect list-upper 'quelp /L' /L /L+ /L++
expect list-lower 'quelp /l' /l /l+ /l++
expect tree 'quelp /L+' /L+ /L++
expect negated 'quelp /-' /-L /-P /-Y /-Q /-R /-X /-F
expect negated-lower 'quelp /-q' /-q
expect every-option 'quelp /' /L /L+ /L++ /P /Y /Q /R /X /F /-L /-P /-Y /-Q /-R /-X /-F
expect after-target 'quelp 1 /y' /y
expect_none unknown-letter 'quelp /Z'
expect dash-options 'quelp -' --help --version --wait --wait= --kill-after= --signal= \
    --require-handler --args --
expect signal-names 'quelp --signal=HU' --signal=HUP
expect signal-next-word 'quelp --signal US' USR1 USR2
expect signal-options 'quelp --s' --signal=
expect_none after-kill-after 'quelp --kill-after '
expect dash-version 'quelp /L --v' --version
expect_none dash-unknown 'quelp -l'
expect kill-after 'quelp --k' --kill-after=
# After '--' a word with '/' is a path, not an option.
expect path-after-dashes 'quelp -- /usr/bi' /usr/bin

# A process of this script's own, by name and by id.
name=qc$$x$RANDOM
name=${name:0:15}
cp /bin/sleep "$work/$name" || exit 1
# start PROGRAM: runs it, and waits until it runs as itself; its id in child.
start() {
    "$1" 300 &
    child=$!
    children+=("$child")
    for _ in $(seq 100); do
        [[ $(readlink "/proc/$child/exe") == "$1" ]] && break
        sleep 0.05
    done
}
# A name the shell must quote, offered in the form that types it.
odd="$name q\$"
cp /bin/sleep "$work/$odd" || exit 1
start "$work/$odd"
start "$work/$name"
expect_among name-prefix "quelp ${name:0:6}" "$name"
expect_among name-after-option "quelp /L /Q ${name:0:8}" "$name"
expect_among name-whole "quelp $name" "$name"
expect_among empty-word "quelp " "$name"
expect_among pid-prefix "quelp ${child:0:${#child}-1}" "$child"
hex=$(printf '%04X' "$child")
expect_among hex-pid "quelp /X /L ${hex:0:${#hex}-1}" "$hex"
# An id /X pads with zeros completes as typed without them, from a stand-in
# listing, since no id of this script's own need be that small.
printf '#!/bin/sh\necho "004A:\\\\bin\\\\stub"\n' >"$work/qstub" && chmod +x "$work/qstub"
expect hex-pid-unpadded 'qstub /X 4' 4A
expect hex-pid-padded 'qstub /X 00' 004A
# The tree takes no target.
expect_none tree-no-targets "quelp /L+ ${name:0:6}"
expect_among list-after-tree "quelp /L+ /L ${name:0:6}" "$name"
if complete_line "quelp " | grep -qxF -- "$child"; then
    echo "FAIL: ids offered for an empty word"
    failures=$((failures + 1))
fi
expect_none no-such-name "quelp ${name}zz"
printf -v oddQuoted '%q' "$odd"
expect_among quoted-name "quelp ${name:0:6}" "$oddQuoted"
expect_among quoted-name-empty-word "quelp " "$oddQuoted"
# Typed in part, quoted as the shell quotes it, the name is offered alone;
# typed with a raw blank, or past its end, it is not.
expect_word() {
    local word=$1 want=$2 got
    got=$(complete_word "$word")
    if [[ $got != "$want" ]]; then
        echo "FAIL: quoted-name: '$word' gave [${got//$'\n'/ }], want [$want]"
        failures=$((failures + 1))
    fi
}
for word in "${name}\\ " "${name}\\ q\\" "$oddQuoted"; do
    expect_word "$word" "$oddQuoted"
done
for word in "${name}\\ q\\\$x" "${name} "; do
    expect_word "$word" ""
done

# '/' inside a target is a directory: file names complete. A word that
# begins with '/' is an option, never a path.
mkdir "$work/dir" && : >"$work/dir/server"
cd "$work" || exit 1
expect file-names "quelp dir/se" dir/server
expect file-names-dot "quelp ./dir/se" ./dir/server
expect_none absolute-is-option "quelp $work/dir/se"

if ((failures > 0)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "completion: all passed"
