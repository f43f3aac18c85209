#!/usr/bin/env bash
# Two copies of the sources at different paths, each made a git checkout
# whose last commit has the same time, built with the README's lean preset
# under different umasks and file times: the stripped programs must be
# byte-identical, and so must the Debian packages, whose every file time is
# that commit's (SOURCE_DATE_EPOCH unset). Skips (77) the package half
# without dpkg-deb.
# Usage: reproducible_test.sh SOURCE_DIR
set -uo pipefail
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/quelp-reproducible-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
unset SOURCE_DATE_EPOCH
epoch=1798000000
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# clone DIR UMASK [TIME]: the sources copied to DIR (their file times set to
# TIME when given), committed there at $epoch, then built, installed stripped
# and packed under UMASK.
clone() {
    local dir=$1 mask=$2 time=${3-}
    mkdir -p "$dir" || return 1
    tar -C "$source" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$dir" -xf - || return 1
    if [[ -n $time ]]; then
        find "$dir" -exec touch -h -d "$time" {} + || return 1
    fi
    (
        cd "$dir" || exit 1
        umask "$mask"
        git init -q && git add -A &&
            GIT_AUTHOR_DATE="@$epoch +0000" GIT_COMMITTER_DATE="@$epoch +0000" \
                git -c user.name=test -c user.email=test@quelp.invalid commit -q -m copy ||
            exit 1
        cmake --preset default >configure.log 2>&1 &&
            cmake --build --preset default -j2 >build.log 2>&1 &&
            cmake --install build --prefix "$dir/prefix" --strip >install.log 2>&1 || {
            tail -20 configure.log build.log install.log 2>/dev/null
            exit 1
        }
        if command -v dpkg-deb >/dev/null; then
            (cd build && cpack -G DEB -B "$dir/deb") >cpack.log 2>&1 || {
                cat cpack.log
                exit 1
            }
        fi
    )
}

# The first copy keeps the sources' file times, later than the commit; the
# second's are years earlier.
one=$work/one/quelp
two=$work/a-second-clone/at/another/path
clone "$one" 022 || fail "building in $one"
clone "$two" 027 "@1000000000" || fail "building in $two"
((failures == 0)) || exit 1

cmp "$one/prefix/bin/quelp" "$two/prefix/bin/quelp" || fail "stripped programs differ"
grep -qaF "$work" "$one/prefix/bin/quelp" && fail "the program holds its build path"

if ! command -v dpkg-deb >/dev/null; then
    ((failures == 0)) || exit 1
    echo "SKIP: dpkg-deb not installed; the programs are identical"
    exit 77
fi
debs=("$one"/deb/quelp_*.deb "$two"/deb/quelp_*.deb)
if [[ ${#debs[@]} != 2 || ! -f ${debs[0]} || ! -f ${debs[1]} ]]; then
    fail "packages: ${debs[*]}"
else
    cmp "${debs[0]}" "${debs[1]}" || fail "packages differ"
    # Every time in the package is the commit's.
    stamp=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
    others=$(dpkg-deb --fsys-tarfile "${debs[1]}" | TZ=UTC tar -tv --full-time | grep -vF " $stamp ")
    [[ -z $others ]] || fail "file times other than $stamp: $others"
    others=$(dpkg-deb --ctrl-tarfile "${debs[1]}" | TZ=UTC tar -tv --full-time | grep -vF " $stamp ")
    [[ -z $others ]] || fail "control times other than $stamp: $others"
fi

((failures == 0)) || exit 1
echo "reproducible: identical programs and packages from two clones"
