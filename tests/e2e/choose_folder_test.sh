#!/bin/bash
# The real program's native folder chooser: Tools > "Choose Myth Folder" opens GTK's
# folder dialog above Kel's window; a folder typed into it becomes MythPath, the Codex
# reloads from it, and the preference reaches the file at quit. Cancelling changes nothing.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

e2e_begin
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"
mkdir -p "$WORK/other game/tags" "$WORK/other game/local"

start_kel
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
        shot choose-folder-failed
        fail "no folder dialog"
    }
}

# Cancel first: Kel keeps running and keeps its folder.
open_chooser
sleep 0.5
xdotool windowfocus --sync "$DIALOG"
xdotool key Escape
sleep 0.5
kill -0 $KEL 2>/dev/null || fail "the program ended after a cancelled dialog"

# Then choose a folder by typing its path into the location field.
open_chooser
sleep 0.5
shot choose-folder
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
kill -0 $KEL 2>/dev/null || fail "the program ended after choosing a folder"

quit_kel "$XCLOSE"
grep -F "MythPath \"$WORK/other game/\"" "$WORK/kel/res/prefs.txt" >/dev/null || {
    fail "MythPath not saved: $(cat "$WORK/kel/res/prefs.txt")"
}
# The dialogs leave nothing on standard error: no GTK complaint about how they were run.
if grep -q -e "-CRITICAL" "$WORK/stderr"; then
    fail "GTK complained on standard error"
fi
echo "1 passed, 0 failed"
