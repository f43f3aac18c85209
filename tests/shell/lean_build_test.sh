#!/usr/bin/env bash
# The README's build command on a copy of the sources, with GoogleTest and
# Google Benchmark made unfindable: it must configure and build, and build
# build/quelp and build/quelp-sim and no other program.
# Usage: lean_build_test.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/quelp-lean-XXXXXX")
trap 'rm -rf "$work"' EXIT

tar -C "$source" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work" -xf -
cd "$work"
cmake --preset default -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >configure.log 2>&1 || {
    cat configure.log
    echo "FAIL: the default preset does not configure without GoogleTest and Google Benchmark"
    exit 1
}
cmake --build --preset default >build.log 2>&1 || {
    tail -40 build.log
    echo "FAIL: the default preset does not build"
    exit 1
}
programs=$(cd build && find . -path ./CMakeFiles -prune -o -type f -executable -print | sort)
if [[ $programs != $'./quelp\n./quelp-sim' ]]; then
    echo "FAIL: the default preset built: ${programs//$'\n'/ }"
    exit 1
fi
echo "lean build: build/quelp and build/quelp-sim only"
