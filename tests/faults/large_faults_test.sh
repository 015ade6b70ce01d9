#!/bin/bash
# The real program under Xvfb on a game folder of 80,000 local tag files (the sample's
# archives beside them): it starts, draws the browser, opens a menu and lists what
# `kel-tool list` lists. Its resident memory and the times are printed, not judged:
# timing is the benchmarks' business.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
FAULTGEN=$2
KT="$PROGRAM_DIR/kel-tool"
. "$HERE/../support/e2e.sh"
. "$HERE/fault-helpers.sh"

WORK=$(mktemp -d /tmp/kel-faults-XXXXXX)
KEL=
trap '[ -n "$KEL" ] && kill -KILL $KEL 2>/dev/null; stop_display; unmount_all; rm -rf "$WORK"' EXIT
# In memory where a file system can be mounted: removing 80,000 files from a busy disk
# can take minutes, unmounting takes none.
mount_small "$WORK" 2048 >/dev/null || true
fail() {
    echo "FAIL: $*"
    [ -s "$WORK/stderr" ] && head -20 "$WORK/stderr"
    exit 1
}
shot() {
    import -window root "$WORK/$1.png"
    [ -n "${KEL_SCREENSHOT_DIR:-}" ] && cp "$WORK/$1.png" "$KEL_SCREENSHOT_DIR/faults-large-$1.png"
}
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f s", b - a }'; }
memory() { awk '/^VmRSS|^VmHWM/ { printf "%s %d MB  ", $1, $2 / 1024 }' /proc/$KEL/status; }

start_display || exit 1
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"
T=$(now)
# Spread over four groups, 20,000 each (the sample has none of these folders but "text").
first=0
for pair in text:text unit:units stli:"string lists" soun:sounds; do
    "$FAULTGEN" tags "$WORK/kel/local/${pair#*:}" ${pair%%:*} 20000 100 $first || fail "faultgen"
    first=$((first + 20000))
done
echo "  80,000 local tag files written in $(since "$T")"
T=$(now)
"$KT" list "$WORK/kel" | cut -f1-3 | sort >"$WORK/tool.list"
echo "  kel-tool list: $(wc -l <"$WORK/tool.list") tags in $(since "$T")"
[ "$(grep -c $'\ttag ' "$WORK/tool.list")" = 80000 ] || fail "kel-tool lists $(grep -c $'\ttag ' "$WORK/tool.list") of the 80,000 tags"

T=$(now)
XDG_STATE_HOME="$WORK/state" KEL_BROWSER_LISTING="$WORK/listing" "$WORK/kel/kel" 2>"$WORK/stderr" &
KEL=$!
wait_window Kel >/dev/null || fail "no window"
WINDOW=$(since "$T")
wait_drawn "$WORK/start.png" || fail "nothing drawn"
DRAWN=$(since "$T")
echo "  window after $WINDOW, browser drawn after $DRAWN; $(memory)"
shot browser

T=$(now)
xdotool mousemove 48 10 click 1
for _ in $(seq 100); do
    import -window root "$WORK/menu.png"
    [ "$(compare -metric AE -fuzz 5% "$WORK/browser.png" "$WORK/menu.png" null: 2>&1 | cut -d' ' -f1)" -gt 500 ] && break
    sleep 0.05
done
MENU=$(since "$T")
T=$(now)
import -window root "$WORK/timing.png"
echo "  menu open after $MENU, of which a screenshot takes $(since "$T")"
[ "$(compare -metric AE -fuzz 5% "$WORK/browser.png" "$WORK/menu.png" null: 2>&1 | cut -d' ' -f1)" -gt 500 ] ||
    fail "the menu did not open"
shot menu
xdotool key Escape
kill -0 $KEL 2>/dev/null || fail "the program ended"

# Control+T in the tree shows the groups without an editor too.
xdotool key ctrl+t
sleep 0.5
listing_matches $KEL "$WORK/listing" "$WORK/tool.list" ||
    fail "the browser lists other tags than kel-tool: $(diff "$WORK/tool.list" "$WORK/listing.sorted" | head)"
echo "  the browser lists all $(wc -l <"$WORK/listing.sorted") tags; $(memory)"
echo "passed"
