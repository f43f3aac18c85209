#!/usr/bin/env bash
# The program's include graph keeps its layers: main/ (the entry points) over
# driver/ over process/ over match/ and os/, all over base/ (the failure
# policy), each file including only its own layer and the ones below; and no
# unit (a header and its source) reaches
# itself again through the units it includes. Only quoted includes count; the
# tests, the fuzz targets and the benchmarks are outside the program.
# Usage: layers_test.sh SOURCE_DIR
set -euo pipefail
source=$1

layers=(main driver process match os base)
# below: the layers each layer may include besides its own.
declare -A below=(
    [main]="driver process match os base"
    [driver]="process match os base"
    [process]="match os base"
    [match]="base"
    [os]="base"
    [base]=""
)

# includes ROOT: "FILE INCLUDED" for every quoted include of the layers' files.
includes() {
    local root=$1 dirs=() layer
    for layer in "${layers[@]}"; do
        [[ -d $root/$layer ]] && dirs+=("$layer")
    done
    ((${#dirs[@]} > 0)) || return 0
    (cd "$root" && grep -rHE --include='*.h' --include='*.cpp' \
        '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${dirs[@]}" || true) |
        sed -E 's/^([^:]*):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1 \2/'
}

# check ROOT: prints every upward include and every cycle of units; fails
# when there is one.
check() {
    local root=$1 failed=0 file included from to edges="" loop
    while read -r file included; do
        from=${file%%/*} to=${included%%/*}
        if [[ $to != "$from" ]]; then
            if [[ -z ${below[$to]+set} ]]; then
                echo "$file includes $included, outside the program's layers"
                failed=1
            elif [[ " ${below[$from]} " != *" $to "* ]]; then
                echo "$file includes $included: $to/ is not below $from/"
                failed=1
            fi
        fi
        [[ ${file%.*} == "${included%.*}" ]] || edges+="${file%.*} ${included%.*}"$'\n'
    done < <(includes "$root")
    if ! loop=$(printf '%s' "$edges" | tsort 2>&1 >/dev/null); then
        echo "units in a loop of includes:"
        echo "$loop" | sed -n 's/^tsort: //p' | grep -v 'input contains a loop'
        failed=1
    fi
    return $failed
}

# The check itself must see each kind of fault, in small trees of its own.
work=$(mktemp -d "${TMPDIR:-/tmp}/quelp-layers-XXXXXX")
trap 'rm -rf "$work"' EXIT
plant() { # plant NAME FILE INCLUDED...: one tree, each FILE including the one after it
    local tree=$work/$1
    shift
    while (($# >= 2)); do
        mkdir -p "$(dirname "$tree/$1")"
        echo "#include \"$2\"" >>"$tree/$1"
        shift 2
    done
}
plant up os/host/a.cpp driver/run_main.h
plant base base/a.h match/double_byte.h
plant sideways match/a.h os/os2.h
plant outside process/a.h tests/support/x.h
plant pair match/a.h match/b.h match/b.cpp match/a.h
plant ring process/a.h process/b.h process/b.h process/c.h process/c.cpp process/a.h
failures=0
for tree in up base sideways outside pair ring; do
    if check "$work/$tree" >/dev/null; then
        echo "FAIL: the check passes a planted fault ($tree)"
        failures=1
    fi
done

if ! check "$source"; then
    echo "FAIL: includes run against the layers"
    failures=1
fi
((failures == 0)) && echo "layers: every include runs down a layer, and no units include each other"
exit $failures
