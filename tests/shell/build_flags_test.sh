#!/usr/bin/env bash
# Who treats warnings as errors, and who links the C++ runtime in: the build
# this test runs from (the test or sanitizer preset) compiles with -Werror;
# the default preset, which a packager builds, without it, and links the
# runtime into build/quelp unless -DQUELP_STATIC_RUNTIME=OFF. The default
# ones are only configured, in a directory of their own.
# Usage: build_flags_test.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
source=$1
binary=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/quelp-flags-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

grep -q -- '-Werror' "$binary/compile_commands.json" ||
    fail "this build compiles without -Werror"

cd "$source"
cmake --preset default -B "$work/default" >"$work/default.log" 2>&1 ||
    { cat "$work/default.log"; fail "the default preset does not configure"; }
if grep -q -- '-Werror' "$work/default/compile_commands.json"; then
    fail "the default preset compiles with -Werror"
fi
grep -q -- '-static-libstdc++' "$work/default/CMakeFiles/quelp.dir/link.txt" ||
    fail "the default preset does not link the C++ runtime into build/quelp"

cmake --preset default -B "$work/shared" -DQUELP_STATIC_RUNTIME=OFF >"$work/shared.log" 2>&1 ||
    { cat "$work/shared.log"; fail "QUELP_STATIC_RUNTIME=OFF does not configure"; }
if grep -q -- '-static-lib' "$work/shared/CMakeFiles/quelp.dir/link.txt"; then
    fail "QUELP_STATIC_RUNTIME=OFF still links the C++ runtime in"
fi
echo "build flags: -Werror in this build only; the runtime linked in by default, and OFF leaves it out"
