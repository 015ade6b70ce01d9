#!/bin/bash
# The real program on the sample game folder under Xvfb: the splash shows on the first
# start, then the archive browser lists the sample's archives and tags; the quit
# question ends the run, and the preferences then hold ShowSplash 0 and the working set.
set -u
PROGRAM_DIR=$1
XCLOSE=$2
. "$3"
SHOTS=${KEL_SCREENSHOT_DIR:-$(mktemp -d)}
mkdir -p "$SHOTS"

WORK=$(mktemp -d)
trap 'stop_display; rm -rf "$WORK"' EXIT
start_display 1280x1024x24 || exit 1
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
[ -d "$WORK/kel/tags" ] || { echo "no sample game folder in $PROGRAM_DIR"; exit 1; }

"$WORK/kel/kel" 2>"$WORK/stderr" &
KEL=$!
WIN=$(wait_window Kel) || { echo "no window"; cat "$WORK/stderr"; exit 1; }

# Varied pixels: not a blank or single-colour screen.
busy() {
    local sd
    sd=$(convert "$1" -colorspace Gray -format '%[fx:standard_deviation]' info:)
    awk -v s="$sd" 'BEGIN { exit !(s > 0.02) }'
}

sleep 0.6
import -window root "$SHOTS/splash.png"
busy "$SHOTS/splash.png" || { echo "the splash screen is blank"; exit 1; }

# The splash holds 1.5 s and fades for 1 s; then the browser takes the keys.
sleep 3
kill -0 $KEL || { echo "the program ended by itself"; cat "$WORK/stderr"; exit 1; }
xdotool key --window "$WIN" End Right Down 2>/dev/null
sleep 0.5
import -window root "$SHOTS/browser.png"
busy "$SHOTS/browser.png" || { echo "the browser screen is blank"; exit 1; }
cmp -s "$SHOTS/splash.png" "$SHOTS/browser.png" && { echo "nothing changed after the splash"; exit 1; }

# Quit: the close request asks "Really Quit Kel?"; Enter chooses "Quit".
"$XCLOSE" "$WIN"
sleep 0.5
xdotool key --window "$WIN" Return 2>/dev/null
for _ in $(seq 100); do kill -0 $KEL 2>/dev/null || break; sleep 0.05; done
if kill -0 $KEL 2>/dev/null; then
    import -window root "$SHOTS/quit-stuck.png"
    echo "the program did not end after the quit question"
    kill $KEL
    exit 1
fi
wait $KEL
STATUS=$?
[ $STATUS -eq 0 ] || { echo "exit status $STATUS"; cat "$WORK/stderr"; exit 1; }
grep -q '^ShowSplash 0$' "$WORK/kel/res/prefs.txt" || { echo "ShowSplash not 0"; cat "$WORK/kel/res/prefs.txt"; exit 1; }
grep -q '^CodexWorkingSet' "$WORK/kel/res/prefs.txt" || { echo "no CodexWorkingSet"; cat "$WORK/kel/res/prefs.txt"; exit 1; }
echo "1 passed, 0 failed"
