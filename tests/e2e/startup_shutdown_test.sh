#!/bin/bash
# The real program under Xvfb: it opens its window, keeps running until the window is
# closed, then exits 0 and leaves the preferences file with MythPath and ShowSplash.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

e2e_begin
make_program_folder "$PROGRAM_DIR" "$WORK/kel"

start_kel
# The first start shows the splash for 2.5 seconds; a close request meanwhile is refused.
sleep 3
kill -0 $KEL || fail "the program ended by itself"
shot startup

# A close request while the splash shows is refused, so on a slow machine the first try
# may meet it: ask again until the program ends. "Really Quit Kel?": Enter chooses "Quit".
quit_kel "$XCLOSE" 15
grep -q '^MythPath "' "$WORK/kel/res/prefs.txt" || fail "no MythPath"
grep -q '^ShowSplash [01]$' "$WORK/kel/res/prefs.txt" || fail "no ShowSplash"

# A press with the pointer already in place (never moved since the window appeared)
# reaches what lies under it: here the menu bar's "File".
sed -i 's/^ShowSplash .*/ShowSplash 0/' "$WORK/kel/res/prefs.txt"
export KEL_TEST_TRACE="$WORK/trace"
: >"$KEL_TEST_TRACE"
xdotool mousemove 17 12
start_kel
wait_first_frame
xdotool click 1
wait_trace_part $'menu\tFile\t'
kill $KEL
wait $KEL
KEL=
unset KEL_TEST_TRACE

# Without a display the program says so on standard error and exits non-zero.
env -u DISPLAY -u WAYLAND_DISPLAY "$WORK/kel/kel" 2>"$WORK/nodisplay"
STATUS=$?
[ $STATUS -ne 0 ] || fail "no display: exit status 0"
[ "$(wc -l <"$WORK/nodisplay")" -ge 1 ] || fail "no display: nothing said"
# A missing font or skin: one line on standard error naming it, and a non-zero status.
for missing in res/lantern.kelfont res/texturepack; do
    rm -rf "$WORK/broken"
    make_program_folder "$PROGRAM_DIR" "$WORK/broken"
    rm -f "$WORK/broken/$missing"
    "$WORK/broken/kel" 2>"$WORK/missing"
    STATUS=$?
    [ $STATUS -ne 0 ] || fail "missing $missing: exit status 0"
    grep -q "$(basename "$missing")" "$WORK/missing" ||
        fail "missing $missing: not named on standard error: $(cat "$WORK/missing")"
done
echo "1 passed, 0 failed"
