#!/bin/bash
# The real program under Xvfb: the archive browser comes back in the same place when it is
# closed and reopened from the Tools menu, and when the program is restarted; a stored
# placement that does not fit the screen is brought onto it.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"
SHOTS=${KEL_SCREENSHOT_DIR:-}
# With KEL_SCALE=2 (or 3) the program runs at that interface scale: the screen and the
# pixels clicked and looked at are multiplied; placements are stored in units, the same.
S=${KEL_SCALE:-1}

e2e_begin $((1280 * S))x$((1024 * S))x24
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
PREFS="$WORK/kel/res/prefs.txt"
printf 'ShowSplash 0\n' >"$PREFS"

placement() {
    sed -n 's/^ArchiveBrowserPlacement "\(.*\)"$/\1/p' "$PREFS"
}
# "left top" of the browser's title bar on the screen (its active blue), or nothing.
browser_at() {
    import -window root "$WORK/screen.png"
    # The first blue row in column 500, then the first blue column in that row.
    local y x
    y=$(convert "$WORK/screen.png" -crop 1x$((768 * S))+$((500 * S))+0 +repage -fx "(b-r)>0.2 && b>0.4" txt:- |
        awk -F'[,:]' '/#FFFFFF|white/ { print $2; exit }')
    [ -n "$y" ] || return 0
    x=$(convert "$WORK/screen.png" -crop $((1024 * S))x1+0+$((y + 4 * S)) +repage -fx "(b-r)>0.2 && b>0.4" txt:- |
        awk -F'[,:]' '/#FFFFFF|white/ { print $1; exit }')
    echo "$x $y"
}

# The first run: the browser opens at its default place.
start_kel
wait_first_frame
FIRST=$(browser_at)
[ -n "$FIRST" ] || fail "no archive browser after start"
[ -n "$SHOTS" ] && cp "$WORK/screen.png" "$SHOTS/placement-first.png"

# Close it (Control+W) and reopen it from the Tools menu, three times.
for i in 1 2 3; do
    xdotool key ctrl+w
    sleep 0.5
    [ -z "$(browser_at)" ] || fail "Control+W did not close the browser"
    # "Tools" in the menu bar, then its item "Archive Browser".
    xdotool mousemove $((48 * S)) $((13 * S)) click 1
    sleep 0.5
    xdotool mousemove $((80 * S)) $((77 * S)) click 1
    sleep 0.7
    AT=$(browser_at)
    [ "$AT" = "$FIRST" ] || fail "reopened $i times: the browser is at '$AT', first at '$FIRST'"
done
quit_kel "$XCLOSE" 10
STORED=$(placement)
[ -n "$STORED" ] || fail "no ArchiveBrowserPlacement stored"

# Restarts: the browser opens where it was, and the stored placement does not change.
for i in 1 2 3; do
    start_kel
    wait_first_frame
    AT=$(browser_at)
    [ "$AT" = "$FIRST" ] || fail "restart $i: the browser is at '$AT', first at '$FIRST'"
    quit_kel "$XCLOSE" 10
    [ "$(placement)" = "$STORED" ] || fail "restart $i: stored '$(placement)', first '$STORED'"
done

# A placement stored on a larger screen: the whole browser is brought onto this one.
printf 'ShowSplash 0\nArchiveBrowserPlacement "0 300 500 1500 1400"\n' >"$PREFS"
start_kel
wait_first_frame
[ -n "$SHOTS" ] && cp "$WORK/screen.png" "$SHOTS/placement-clamped.png"
quit_kel "$XCLOSE" 10
read -r _ LEFT TOP RIGHT BOTTOM <<<"$(placement)"
[ "$LEFT" -ge 0 ] && [ "$TOP" -ge 28 ] && [ "$RIGHT" -le 1024 ] && [ "$BOTTOM" -le 768 ] ||
    fail "a placement beyond the screen was kept: $(placement)"
echo "1 passed, 0 failed"
