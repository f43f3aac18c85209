#!/usr/bin/env bash
# The manual page under any locale: groff -man -ww finds nothing to warn
# about on the default, ASCII and UTF-8 devices under LANG=C, and the tree
# example of /L++ is drawn with box characters where the device has them and
# in ASCII where it has not. Skips (77) without groff.
# Usage: manual_test.sh MANUAL_PAGE
set -uo pipefail
page=$1
command -v groff >/dev/null || {
    echo "SKIP: groff not installed"
    exit 77
}
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for device in "" -Tascii -Tutf8; do
    warnings=$(LANG=C groff -man -ww -z $device "$page" 2>&1)
    [[ -z $warnings ]] || fail "groff -man -ww -z $device: $warnings"
done

# The /L+ example and, on an ASCII device, the /L++ one: the same first line.
ascii=$(LANG=C groff -man -Tascii -P-cbou "$page" 2>/dev/null)
count=$(grep -cF '+-+-    1:\usr\lib\systemd\systemd' <<<"$ascii")
[[ $count == 2 ]] || fail "ASCII device: the ASCII tree stands $count times, want 2"
grep -qF 'This display cannot show them' <<<"$ascii" || fail "ASCII device: no sentence naming them"
utf8=$(LANG=C.UTF-8 groff -man -Tutf8 -P-cbou "$page" 2>/dev/null)
grep -qF '├─┬─    1:\usr\lib\systemd\systemd' <<<"$utf8" || fail "UTF-8 device: no box-drawn tree"
grep -qF 'This display cannot show them' <<<"$utf8" && fail "UTF-8 device: the ASCII fallback shows"

((failures == 0)) || exit 1
echo "manual: silent under LANG=C, the tree readable on ASCII and UTF-8 devices"
