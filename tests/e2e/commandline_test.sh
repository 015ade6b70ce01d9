#!/bin/bash
# `kel --version` and `kel --help` print and exit 0 without a display; kel, kel-tool and
# the build share one version; other arguments are usage errors (status 2).
set -u
PROGRAM_DIR=$1
VERSION=$2
fail() { echo "$*"; exit 1; }

out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$PROGRAM_DIR/kel" --version) || fail "kel --version failed"
[ "$out" = "kel $VERSION" ] || fail "kel --version printed '$out', not 'kel $VERSION'"
out=$("$PROGRAM_DIR/kel-tool" --version) || fail "kel-tool --version failed"
[ "$out" = "kel-tool $VERSION" ] || fail "kel-tool --version printed '$out'"
for help in --help -h; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$PROGRAM_DIR/kel" $help 2>/dev/null) ||
        fail "kel $help: status $?"
    grep -q '^usage: kel' <<<"$out" || fail "kel $help printed no usage"
done
for bad in --bogus extra; do
    env -u DISPLAY -u WAYLAND_DISPLAY "$PROGRAM_DIR/kel" $bad >/dev/null 2>"${TMPDIR:-/tmp}/kel-bad.$$"
    status=$?
    [ $status = 2 ] || fail "kel $bad: status $status, not 2"
    grep -q "'$bad'" "${TMPDIR:-/tmp}/kel-bad.$$" || fail "kel $bad: the argument is not named"
done
rm -f "${TMPDIR:-/tmp}/kel-bad.$$"
echo "1 passed, 0 failed"
