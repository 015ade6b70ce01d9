#!/bin/bash
# The real program under Xvfb: the archive browser comes back in the same place when it is
# closed and reopened from the Tools menu, and when the program is restarted; a stored
# placement that does not fit the screen is brought onto it.
set -u
PROGRAM_DIR=$1
XCLOSE=$2
. "$3"
SHOTS=${KEL_SCREENSHOT_DIR:-}

WORK=$(mktemp -d)
KEL=
trap '[ -n "$KEL" ] && kill $KEL 2>/dev/null; stop_display; rm -rf "$WORK"' EXIT
fail() {
    echo "FAIL: $*"
    [ -s "$WORK/stderr" ] && cat "$WORK/stderr"
    [ -n "$SHOTS" ] && [ -f "$WORK/screen.png" ] && cp "$WORK/screen.png" "$SHOTS/placement-fail.png"
    exit 1
}
start_display 1280x1024x24 || exit 1
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
PREFS="$WORK/kel/res/prefs.txt"
printf 'ShowSplash 0\n' >"$PREFS"

start_kel() {
    "$WORK/kel/kel" 2>"$WORK/stderr" &
    KEL=$!
    WIN=$(wait_window Kel) || fail "no window"
    # Keys and clicks count once the program runs its loop: wait for its first frame.
    for _ in $(seq 100); do
        import -window root "$WORK/screen.png"
        [ "$(convert "$WORK/screen.png" -format "%[fx:standard_deviation>0.02]" info:)" = 1 ] && break
        sleep 0.1
    done
    sleep 0.5
}
quit_kel() {
    for _ in $(seq 10); do
        "$XCLOSE" "$WIN"
        sleep 0.5
        xdotool key --window "$WIN" Return 2>/dev/null
        for _ in $(seq 20); do kill -0 $KEL 2>/dev/null || break; sleep 0.05; done
        kill -0 $KEL 2>/dev/null || break
    done
    kill -0 $KEL 2>/dev/null && fail "the program did not end after the quit question"
    wait $KEL
    local status=$?
    KEL=
    [ $status -eq 0 ] || fail "exit status $status"
}
placement() {
    sed -n 's/^ArchiveBrowserPlacement "\(.*\)"$/\1/p' "$PREFS"
}
# "left top" of the browser's title bar on the screen (its active blue), or nothing.
browser_at() {
    import -window root "$WORK/screen.png"
    # The first blue row in column 500, then the first blue column in that row.
    local y x
    y=$(convert "$WORK/screen.png" -crop 1x768+500+0 +repage -fx "(b-r)>0.2 && b>0.4" txt:- |
        awk -F'[,:]' '/#FFFFFF|white/ { print $2; exit }')
    [ -n "$y" ] || return 0
    x=$(convert "$WORK/screen.png" -crop 1024x1+0+$((y + 4)) +repage -fx "(b-r)>0.2 && b>0.4" txt:- |
        awk -F'[,:]' '/#FFFFFF|white/ { print $1; exit }')
    echo "$x $y"
}

# The first run: the browser opens at its default place.
start_kel
FIRST=$(browser_at)
[ -n "$FIRST" ] || fail "no archive browser after start"
[ -n "$SHOTS" ] && cp "$WORK/screen.png" "$SHOTS/placement-first.png"

# Close it (Control+W) and reopen it from the Tools menu, three times.
for i in 1 2 3; do
    xdotool key ctrl+w
    sleep 0.5
    [ -z "$(browser_at)" ] || fail "Control+W did not close the browser"
    # "Tools" in the menu bar, then its item "Archive Browser".
    xdotool mousemove 48 13 click 1
    sleep 0.5
    xdotool mousemove 80 77 click 1
    sleep 0.7
    AT=$(browser_at)
    [ "$AT" = "$FIRST" ] || fail "reopened $i times: the browser is at '$AT', first at '$FIRST'"
done
quit_kel
STORED=$(placement)
[ -n "$STORED" ] || fail "no ArchiveBrowserPlacement stored"

# Restarts: the browser opens where it was, and the stored placement does not change.
for i in 1 2 3; do
    start_kel
    AT=$(browser_at)
    [ "$AT" = "$FIRST" ] || fail "restart $i: the browser is at '$AT', first at '$FIRST'"
    quit_kel
    [ "$(placement)" = "$STORED" ] || fail "restart $i: stored '$(placement)', first '$STORED'"
done

# A placement stored on a larger screen: the whole browser is brought onto this one.
printf 'ShowSplash 0\nArchiveBrowserPlacement "0 300 500 1500 1400"\n' >"$PREFS"
start_kel
[ -n "$SHOTS" ] && cp "$WORK/screen.png" "$SHOTS/placement-clamped.png"
quit_kel
read -r _ LEFT TOP RIGHT BOTTOM <<<"$(placement)"
[ "$LEFT" -ge 0 ] && [ "$TOP" -ge 28 ] && [ "$RIGHT" -le 1024 ] && [ "$BOTTOM" -le 768 ] ||
    fail "a placement beyond the screen was kept: $(placement)"
echo "1 passed, 0 failed"
