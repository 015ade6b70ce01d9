#!/bin/bash
# The session as it was left, and deleting into the desktop's trash, in the real program
# under Xvfb:
# - an editor moved and left open at File > Exit opens again at the next start at the
#   same place (the place stored at the next exit is the same), not with RestoreSession 0;
#   one whose tag is gone is named in the log, in no box;
# - Delete on a local tag says it goes to the Trash, moves the file into the freedesktop
#   trash ($XDG_DATA_HOME/Trash), and Control+Z in the browser puts it back, listed again.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

e2e_begin
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
PREFS="$WORK/kel/res/prefs.txt"
printf 'ShowSplash 0\n' >"$PREFS"
# The trash of a home of the test's own.
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data"
mkdir -p "$HOME"
export KEL_TEST_TRACE="$WORK/trace" KEL_BROWSER_LISTING="$WORK/listing"
LOG="$XDG_STATE_HOME/kel/kel.log"
BROWSER=$'window-opened\tArchive Browser'
README="$WORK/kel/local/text/Read Me"

restart() {
    : >"$KEL_TEST_TRACE"
    start_kel
    wait_trace "$BROWSER"
    sleep 1
}
session() {
    sed -n 's/^SessionEditors "\(.*\)"$/\1/p' "$PREFS"
}

# ---- The session ----
restart
# The last group is "Text"; End, Return opens it, End again is its last row, "Read Me".
xdotool key End Return
sleep 0.3
xdotool key End Return
wait_trace $'window-opened\tRead Me'
sleep 0.7
# Its title bar, dragged 200 pixels right and 50 down (the window stays on the screen).
xdotool mousemove 400 400
sleep 0.2
xdotool mousemove 300 152 mousedown 1
for step in 1 2 3 4 5; do
    xdotool mousemove $((300 + 40 * step)) $((152 + 10 * step))
    sleep 0.05
done
xdotool mouseup 1
sleep 0.5
shot session-moved
quit_kel "$XCLOSE" 3
FIRST=$(session)
[ -n "$FIRST" ] || fail "no session stored: $(cat "$PREFS")"

restart
wait_trace $'window-opened\tRead Me'
shot session-restored
quit_kel "$XCLOSE" 3
[ "$(session)" = "$FIRST" ] || fail "the window came back elsewhere: $FIRST, then $(session)"

printf 'RestoreSession 0\n' >>"$PREFS"
restart
sleep 1
grep -qF $'window-opened\tRead Me' "$KEL_TEST_TRACE" && fail "RestoreSession 0 opened the session"
# Opened again by hand, so that the session holds it once more.
xdotool key End Return
sleep 0.3
xdotool key End Return
wait_trace $'window-opened\tRead Me'
quit_kel "$XCLOSE" 3
sed -i '/^RestoreSession/d' "$PREFS"

# The tag went while the program was not running.
mv "$README" "$WORK/Read Me"
restart
sleep 1
grep -q $'^message\t' "$KEL_TEST_TRACE" && fail "a box about the gone tag: $(cat "$KEL_TEST_TRACE")"
grep -q "Session: 'Read Me' (text read) of the last session is no longer there" "$LOG" ||
    fail "the log does not name the gone tag: $(tail -5 "$LOG")"
quit_kel "$XCLOSE" 3
mv "$WORK/Read Me" "$README"
cp "$README" "$WORK/readme.original"

# ---- Delete into the trash, and back ----
restart
xdotool key End Return
sleep 0.3
xdotool key End
sleep 0.3
browser_listing $KEL "$WORK/listing" || fail "no listing"
grep -q $'^text\tread\tRead Me$' "$WORK/listing" || fail "Read Me is not listed: $(grep text "$WORK/listing")"
xdotool key Delete
wait_trace $'message\tConfirm Deletion\t\'Read Me\' will be moved to the Trash.\tDelete\tDon\'t Delete'
shot trash-question
xdotool key Return
wait_trace $'answer\tConfirm Deletion\tDelete'
sleep 1
[ -e "$README" ] && fail "the file is still there"
cmp "$XDG_DATA_HOME/Trash/files/Read Me" "$WORK/readme.original" || fail "the file is not in the Trash"
grep -q "^Path=.*/local/text/Read%20Me$" "$XDG_DATA_HOME/Trash/info/Read Me.trashinfo" ||
    fail "no restore record in the Trash"
browser_listing $KEL "$WORK/listing" || fail "no listing"
grep -q $'^text\tread\t' "$WORK/listing" && fail "the deleted tag is still listed"

xdotool key ctrl+z
sleep 1
cmp "$README" "$WORK/readme.original" || fail "Control+Z did not put the file back"
[ -e "$XDG_DATA_HOME/Trash/files/Read Me" ] && fail "the file is still in the Trash"
[ -e "$XDG_DATA_HOME/Trash/info/Read Me.trashinfo" ] && fail "its record is still in the Trash"
browser_listing $KEL "$WORK/listing" || fail "no listing"
grep -q $'^text\tread\tRead Me$' "$WORK/listing" || fail "the tag put back is not listed"
shot trash-undone
quit_kel "$XCLOSE" 3
echo "1 passed, 0 failed"
