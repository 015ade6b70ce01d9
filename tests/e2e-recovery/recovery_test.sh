#!/bin/bash
# Recovery of unsaved work in the real program under Xvfb, with the text editor:
# - "credits" opened and typed in: once the recovery copy is written (the trace says
#   recovery-written), kill -9; the next start asks "Recover Unsaved Work" naming it,
#   "Restore" opens it modified (closing asks "Save?") with the typed text, the file on
#   disk untouched until Control+S writes exactly the expected bytes;
# - the tag's file changed on disk between the kill and the start: the box says so, and
#   the disk's file stays as the other program left it until Control+S;
# - a recovery copy cut short is named with its reason and kept aside, and the program
#   goes on;
# - a clean exit after saving leaves the recovery folder empty.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

e2e_begin
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
# A copy after every change, at most once a second.
printf 'ShowSplash 0\nRecoverySeconds 1\n' >"$WORK/kel/res/prefs.txt"
export KEL_TEST_TRACE="$WORK/trace"
RECOVERY="$XDG_STATE_HOME/kel/recovery"
CREDITS="$WORK/kel/local/text/credits"
LOG="$XDG_STATE_HOME/kel/kel.log"
tail -c +65 "$CREDITS" >"$WORK/original.payload"

# From the browser, which has the keyboard: the last group is "Text", its first row
# "credits".
open_credits() {
    xdotool key End
    sleep 0.3
    xdotool key Return
    sleep 0.3
    xdotool key Down
    sleep 0.3
    xdotool key Return
    wait_trace $'window-opened\tcredits'
    sleep 0.5
}
# wait_copy PAYLOAD: until a recovery record names a tag file holding exactly that payload;
# DATA and RECORD are then their paths.
wait_copy() {
    for _ in $(seq 200); do
        for RECORD in "$RECOVERY"/*.rec; do
            [ -f "$RECORD" ] || continue
            DATA="$RECOVERY/$(sed -n 's/^data //p' "$RECORD")"
            [ -f "$DATA" ] && tail -c +65 "$DATA" | cmp -s - "$1" && return 0
        done
        sleep 0.05
    done
    fail "no recovery copy holds $(head -c 40 "$1")..."
}
kill_hard() {
    kill -9 $KEL
    wait $KEL 2>/dev/null
    KEL=
}
restart() {
    : >"$KEL_TEST_TRACE"
    start_kel
    wait_trace $'window-opened\tArchive Browser'
}
BOX=$'message\tRecover Unsaved Work\tKel ended before this work was saved:\\n\'credits\', Text Editor, today at '

# ---- 1. Killed while typing; restored; saved ----
start_kel
wait_first_frame
open_credits
xdotool type --delay 40 "Recovered text. "
{ printf 'Recovered text. '; cat "$WORK/original.payload"; } >"$WORK/expected.payload"
wait_copy "$WORK/expected.payload"
wait_trace $'recovery-written\tcredits'
grep -q "Recovery: recovery copy of 'credits' written" "$LOG" || fail "the log names no copy written"
kill_hard

restart
wait_trace_part "$BOX"
shot recovery-box
grep -F "$BOX" "$KEL_TEST_TRACE" | grep -q $'\tRestore\tDiscard\tLater$' || fail "the box's buttons: $(grep Recover "$KEL_TEST_TRACE")"
xdotool key Return
wait_trace $'answer\tRecover Unsaved Work\tRestore'
wait_trace $'window-opened\tcredits'
wait_trace $'recovery-restored\tcredits'
sleep 0.5
shot recovery-restored
tail -c +65 "$CREDITS" | cmp -s - "$WORK/original.payload" || fail "the restore wrote the disk's file"
# Modified: closing asks; Tab Tab Return is its "Cancel".
xdotool key ctrl+w
wait_trace $'message\tSave?\tDo you wish to save your changes to \'credits\'?\tSave\tDiscard\tCancel'
xdotool key Tab Tab Return
wait_trace $'answer\tSave?\tCancel'
xdotool key ctrl+s
wait_trace $'saved\tcredits'
tail -c +65 "$CREDITS" | cmp - "$WORK/expected.payload" || fail "Control+S wrote other bytes"
grep -q "Recovery: recovery copy of 'credits' restored" "$LOG" || fail "the log names no restore"

# ---- 2. The file changed on disk between the kill and the start ----
xdotool type --delay 40 "Again. "
{ printf 'Again. Recovered text. '; cat "$WORK/original.payload"; } >"$WORK/again.payload"
wait_copy "$WORK/again.payload"
kill_hard
printf 'X' | dd of="$CREDITS" bs=1 seek=64 conv=notrunc status=none
cp "$CREDITS" "$WORK/theirs"
restart
wait_trace_part "$BOX"
grep -F "$BOX" "$KEL_TEST_TRACE" |
    grep -qF ": its tag file has changed on disk since; the disk's version stays until you save" ||
    fail "the box does not say the file changed: $(grep Recover "$KEL_TEST_TRACE")"
xdotool key Return
wait_trace $'recovery-restored\tcredits'
sleep 0.5
cmp "$CREDITS" "$WORK/theirs" || fail "the restore changed the other program's file"
xdotool key ctrl+s
wait_trace $'saved\tcredits'
tail -c +65 "$CREDITS" | cmp - "$WORK/again.payload" || fail "Control+S after the change wrote other bytes"

# ---- 3. A copy cut short ----
xdotool type --delay 40 "Cut. "
{ printf 'Cut. Again. Recovered text. '; cat "$WORK/original.payload"; } >"$WORK/cut.payload"
wait_copy "$WORK/cut.payload"
kill_hard
RECORD=$(basename "$RECORD")
truncate -s 100 "$DATA"
restart
wait_trace_part $'message\tRecover Unsaved Work\tDamaged recovery files were kept aside in \''"$RECOVERY/damaged/':\\n'$RECORD': truncated: its tag file holds 100 of "
grep -q $'^message\tRecover Unsaved Work\t.*\tOK$' "$KEL_TEST_TRACE" || fail "the damage box has other buttons"
xdotool key Return
wait_trace $'answer\tRecover Unsaved Work\tOK'
[ -f "$RECOVERY/damaged/$RECORD" ] && [ -f "$RECOVERY/damaged/$(basename "$DATA")" ] ||
    fail "the damaged copy was not kept aside: $(ls -R "$RECOVERY")"
grep -q "damaged recovery file '$RECORD'" "$LOG" || fail "the log does not name the damaged copy"
kill -0 $KEL 2>/dev/null || fail "the program ended"

# ---- 4. A clean exit after saving leaves nothing ----
open_credits
xdotool type --delay 40 "Saved. "
{ printf 'Saved. '; tail -c +65 "$CREDITS"; } >"$WORK/saved.payload"
wait_copy "$WORK/saved.payload"
xdotool key ctrl+s
wait_trace $'saved\tcredits'
quit_kel "$XCLOSE" 3
LEFT=$(find "$RECOVERY" -maxdepth 1 -type f)
[ -z "$LEFT" ] || fail "a clean exit left recovery files: $LEFT"
echo "1 passed, 0 failed"
