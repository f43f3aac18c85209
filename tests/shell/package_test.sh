#!/usr/bin/env bash
# What `cmake --install --strip` installs (nothing of Debian's own), and the
# Debian package that CPack builds from the same build tree, which adds the
# Debian changelog and the lintian override, checked by lintian --pedantic: no
# error, no warning, no pedantic tag. Skips (77) without lintian or dpkg-deb.
# Usage: package_test.sh BUILD_DIR
set -uo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/quelp-package-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --strip >"$work/install.log" 2>&1 || {
    cat "$work/install.log"
    fail "cmake --install --strip"
}
for file in bin/quelp share/man/man1/quelp.1.gz share/bash-completion/completions/quelp \
    share/doc/quelp/copyright; do
    [[ -f $prefix/$file ]] || fail "not installed: $file"
done
for file in bin/quelp-sim share/doc/quelp/changelog.Debian.gz share/lintian; do
    [[ -e $prefix/$file ]] && fail "installed: $file"
done
sections=$(readelf -S -W "$prefix/bin/quelp" 2>&1)
for section in .symtab .debug_info .comment; do
    [[ $sections == *" $section "* ]] && fail "installed binary keeps $section"
done
gzip -t "$prefix/share/man/man1/quelp.1.gz" || fail "manual page not gzip"

# The completion loads the way bash-completion finds it: by the command's name
# under each XDG data directory's bash-completion/completions.
loader=/usr/share/bash-completion/bash_completion
if [[ -r $loader ]]; then
    registered=$(XDG_DATA_DIRS=$prefix/share:/usr/share bash --norc --noprofile -c \
        "source $loader >/dev/null 2>&1; __load_completion quelp; complete -p quelp" 2>&1)
    [[ $registered == "complete -F _quelp quelp" ]] ||
        fail "bash-completion does not load the installed script: $registered"
else
    echo "bash-completion not installed: loading by name not checked"
fi

if ! command -v lintian >/dev/null || ! command -v dpkg-deb >/dev/null; then
    ((failures == 0)) || exit 1
    echo "SKIP: lintian or dpkg-deb not installed"
    exit 77
fi
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb") \
    >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"
    fail "cpack -G DEB"
}
deb=$(ls "$work"/deb/quelp_*.deb 2>/dev/null | head -1)
if [[ -z $deb ]]; then
    fail "no package built"
else
    contents=$(dpkg-deb -c "$deb")
    for file in ./usr/share/doc/quelp/changelog.Debian.gz ./usr/share/lintian/overrides/quelp; do
        [[ $contents == *" $file"* ]] || fail "not in the package: $file"
    done
    # lintian says on standard error that it runs as root; the tags go to standard output.
    tags=$(lintian --pedantic --fail-on error,warning,pedantic "$deb" 2>/dev/null)
    status=$?
    [[ -n $tags ]] && echo "$tags"
    ((status == 0)) || fail "lintian --pedantic reports the above (status $status)"
fi

((failures == 0)) || exit 1
echo "package: installed files stripped and complete, lintian --pedantic clean"
