#!/bin/bash
# The real program's native folder chooser: Tools > "Choose Myth Folder" opens GTK's
# folder dialog above Kel's window; a folder typed into it becomes MythPath, the Codex
# reloads from it, and the preference reaches the file at quit. Cancelling changes nothing.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/xvfb-session.sh"

WORK=$(mktemp -d)
trap 'kill $KEL 2>/dev/null; stop_display; rm -rf "$WORK"' EXIT
start_display || exit 1
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"
mkdir -p "$WORK/other game/tags" "$WORK/other game/local"

"$WORK/kel/kel" 2>"$WORK/stderr" &
KEL=$!
WIN=$(wait_window Kel) || { echo "no window"; cat "$WORK/stderr"; exit 1; }
sleep 1

open_chooser() {
    # The Tools menu title sits in the menu bar at the top left of the window; its
    # second item is "Choose Myth Folder".
    xdotool mousemove 48 10 click 1
    sleep 0.5
    xdotool mousemove 94 57
    sleep 0.3
    xdotool click 1
    DIALOG=$(wait_window "Select your Myth II folder") || {
        echo "no folder dialog"
        import -window root "${KEL_SCREENSHOT_DIR:-$WORK}/choose-folder-failed.png"
        cat "$WORK/stderr"
        exit 1
    }
}

# Cancel first: Kel keeps running and keeps its folder.
open_chooser
sleep 0.5
xdotool windowfocus --sync "$DIALOG"
xdotool key Escape
sleep 0.5
kill -0 $KEL 2>/dev/null || { echo "the program ended after a cancelled dialog"; exit 1; }

# Then choose a folder by typing its path into the location field.
open_chooser
sleep 0.5
[ -n "${KEL_SCREENSHOT_DIR:-}" ] && import -window root "$KEL_SCREENSHOT_DIR/choose-folder.png"
xdotool windowfocus --sync "$DIALOG"
xdotool key ctrl+l
sleep 0.3
xdotool type --delay 20 "$WORK/other game/"
sleep 0.3
xdotool key Return
sleep 0.5
# GTK's folder chooser may first enter the typed folder; a second Return selects it.
if xdotool search --onlyvisible --name '^Select your Myth II folder$' >/dev/null 2>&1; then
    xdotool key Return
    sleep 0.5
fi
kill -0 $KEL 2>/dev/null || { echo "the program ended after choosing a folder"; cat "$WORK/stderr"; exit 1; }

"$XCLOSE" "$WIN"
sleep 0.5
xdotool key Return
for _ in $(seq 100); do kill -0 $KEL 2>/dev/null || break; sleep 0.05; done
kill -0 $KEL 2>/dev/null && { echo "the program did not quit"; exit 1; }
wait $KEL
grep -F "MythPath \"$WORK/other game/\"" "$WORK/kel/res/prefs.txt" >/dev/null || {
    echo "MythPath not saved:"
    cat "$WORK/kel/res/prefs.txt"
    exit 1
}
echo "1 passed, 0 failed"
