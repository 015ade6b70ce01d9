#!/bin/bash
# The real program under Xvfb: it opens its window, keeps running until the window is
# closed, then exits 0 and leaves the preferences file with MythPath and ShowSplash.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/xvfb-session.sh"

WORK=$(mktemp -d)
trap 'stop_display; rm -rf "$WORK"' EXIT
start_display || exit 1
make_program_folder "$PROGRAM_DIR" "$WORK/kel"

"$WORK/kel/kel" 2>"$WORK/stderr" &
KEL=$!
WIN=$(wait_window Kel) || { echo "no window"; cat "$WORK/stderr"; exit 1; }
# The first start shows the splash for 2.5 seconds; a close request meanwhile is refused.
sleep 3
kill -0 $KEL || { echo "the program ended by itself"; exit 1; }
[ -n "${KEL_SCREENSHOT_DIR:-}" ] && import -window root "$KEL_SCREENSHOT_DIR/startup.png"

# A close request while the splash shows is refused, so on a slow machine the first try
# may meet it: ask again until the program ends. "Really Quit Kel?": Enter chooses "Quit".
for _ in $(seq 15); do
    "$XCLOSE" "$WIN"
    sleep 0.7
    xdotool key --window "$WIN" Return 2>/dev/null
    for _ in $(seq 20); do kill -0 $KEL 2>/dev/null || break; sleep 0.05; done
    kill -0 $KEL 2>/dev/null || break
done
if kill -0 $KEL 2>/dev/null; then
    echo "the program did not end after the close request"
    kill $KEL
    exit 1
fi
wait $KEL
STATUS=$?
[ $STATUS -eq 0 ] || { echo "exit status $STATUS"; cat "$WORK/stderr"; exit 1; }
grep -q '^MythPath "' "$WORK/kel/res/prefs.txt" || { echo "no MythPath"; exit 1; }
grep -q '^ShowSplash [01]$' "$WORK/kel/res/prefs.txt" || { echo "no ShowSplash"; exit 1; }

# Without a display the program says so on standard error and exits non-zero.
env -u DISPLAY -u WAYLAND_DISPLAY "$WORK/kel/kel" 2>"$WORK/nodisplay"
STATUS=$?
[ $STATUS -ne 0 ] || { echo "no display: exit status 0"; exit 1; }
[ "$(wc -l <"$WORK/nodisplay")" -ge 1 ] || { echo "no display: nothing said"; exit 1; }
# A missing font or skin: one line on standard error naming it, and a non-zero status.
for missing in res/lantern.kelfont res/texturepack; do
    rm -rf "$WORK/broken"
    make_program_folder "$PROGRAM_DIR" "$WORK/broken"
    rm -f "$WORK/broken/$missing"
    "$WORK/broken/kel" 2>"$WORK/missing"
    STATUS=$?
    [ $STATUS -ne 0 ] || { echo "missing $missing: exit status 0"; exit 1; }
    grep -q "$(basename "$missing")" "$WORK/missing" || {
        echo "missing $missing: not named on standard error:"
        cat "$WORK/missing"
        exit 1
    }
done
echo "1 passed, 0 failed"
