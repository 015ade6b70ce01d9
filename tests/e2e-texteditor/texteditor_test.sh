#!/bin/bash
# The real program under Xvfb: the archive browser opens a text tag that lies in an
# add-on archive of the sample game folder, the text editor changes it and saves it with
# Control+S, and the browser then shows the tag's row in the local colour. The saved file
# holds the edit in front of the archived text, the archive itself is unchanged, and the
# Codex of a fresh run finds the local copy winning.
#
# The program's test trace must tell exactly that story. With KEL_TEST_TRACE=FILE the
# program appends one line per event to FILE (flushed at once; ui/testtrace.h), fields
# separated by tabs, a tab, line break, carriage return or backslash inside a field
# written \t, \n, \r, \\:
#   window-opened  TITLE                   a window (layer 0, title bar) first shown
#   window-closed  TITLE                   that window closed, under its title then
#   message        TITLE  TEXT  BUTTON...  a message or input box shown
#   answer         TITLE  BUTTON           the button that ended it
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"
# With KEL_SCALE=2 (or 3) the program runs at that interface scale, on a screen as many
# times larger.
S=${KEL_SCALE:-1}

# Pixels in the local rows' orange (0xFF9000), text edges included.
orange_pixels() {
    convert "$WORK/texteditor-$1.png" -fuzz 12% -fill black +opaque "#FF9000" \
        -fill white -opaque "#FF9000" -colorspace Gray -format "%[fx:int(mean*w*h+0.5)]" info:
}

e2e_begin $((1280 * S))x$((1024 * S))x24
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
GAME="$WORK/kel/"
printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"

# The tag "introduction" (text/intr) lies only in the add-on "Bigger Armies".
"$PROGRAM_DIR/kel-tool" list "$GAME" | grep -q $'^text\tintr\tintroduction\t.*\tBigger Armies$' ||
    fail "the sample game has no text tag intr in Bigger Armies"
[ ! -e "$WORK/kel/local/text/introduction" ] || fail "a local introduction exists already"
"$PROGRAM_DIR/kel-tool" extract "$GAME" text/intr "$WORK/archived.tag" --quiet || fail "extract"
tail -c +65 "$WORK/archived.tag" >"$WORK/archived.payload"
ARCHIVE_SUM=$(md5sum <"$WORK/kel/plugins/bigger armies")

export KEL_TEST_TRACE="$WORK/trace"
start_kel
wait_first_frame

# The browser has the keyboard: the last group of the tree is "Text"; Enter opens it and
# its rows are sorted by name: credits, introduction, Read Me.
xdotool key End
sleep 0.3
xdotool key Return
sleep 0.3
xdotool key Down Down
sleep 0.5
shot texteditor-before

xdotool key Return
sleep 1
shot texteditor-editor
xdotool type --delay 40 "Edited. "
sleep 0.3
xdotool key ctrl+s
sleep 1
shot texteditor-saved
# Close the editor (unmodified now, so nothing is asked); the browser keeps its rows.
xdotool key ctrl+w
sleep 1
shot texteditor-after

kill -0 $KEL 2>/dev/null || fail "the program ended"
[ -f "$WORK/kel/local/text/introduction" ] || fail "no local file written"
tail -c +65 "$WORK/kel/local/text/introduction" >"$WORK/saved.payload"
{ printf 'Edited. '; cat "$WORK/archived.payload"; } >"$WORK/expected.payload"
cmp -s "$WORK/saved.payload" "$WORK/expected.payload" ||
    fail "saved payload differs: $(od -c "$WORK/saved.payload" | head -5)"
[ "$(md5sum <"$WORK/kel/plugins/bigger armies")" = "$ARCHIVE_SUM" ] || fail "the archive changed"
BEFORE=$(orange_pixels before)
AFTER=$(orange_pixels after)
[ "$AFTER" -gt $((BEFORE + 50)) ] ||
    fail "the row did not turn to the local colour ($BEFORE orange pixels before, $AFTER after)"

# Open it again; a shell changes the file's first letter in place: the window says so,
# and "Reload" (its first button) shows the shell's text.
xdotool key Return
sleep 1
printf 'X' | dd of="$WORK/kel/local/text/introduction" bs=1 seek=64 conv=notrunc status=none
sleep 1
shot texteditor-changed-on-disk
xdotool key Return
sleep 1
# Change it without saving: quitting asks "Really Quit Kel?" (its first button quits),
# then "Save?" for the editor (its first button saves).
xdotool type --delay 40 "Again. "
sleep 0.3
shot texteditor-modified
"$XCLOSE" "$WIN"
sleep 0.7
shot texteditor-quit
xdotool key Return
sleep 0.7
shot texteditor-question
xdotool key Return
wait_exit || fail "the program did not end after the quit"
wait $KEL
STATUS=$?
KEL=
[ $STATUS -eq 0 ] || fail "exit status $STATUS"

"$PROGRAM_DIR/kel-tool" list "$GAME" | grep -q $'^text\tintr\tintroduction\t.*\tlocal folder$' ||
    fail "the local copy does not win"
tail -c +65 "$WORK/kel/local/text/introduction" >"$WORK/saved.payload"
{ printf 'Again. Xdited. '; cat "$WORK/archived.payload"; } >"$WORK/expected.payload"
cmp -s "$WORK/saved.payload" "$WORK/expected.payload" ||
    fail "the answer Save at quit did not save: $(od -c "$WORK/saved.payload" | head -5)"
# What the program said: the browser, the editor opened, saved and closed; opened again,
# the file changed on disk and the window reloaded, then the quit question and the save question at quit, both answered by their first
# button, the editor closing unmodified after the save, and the browser last.
cat >"$WORK/expected.trace" <<'TRACE'
window-opened	Archive Browser
window-opened	introduction
window-closed	introduction
window-opened	introduction
message	File Changed	The tag file of 'introduction' was changed by another program.\nReload it, or keep this window's version?	Reload	Keep Mine
answer	File Changed	Reload
window-closed	introduction
window-opened	introduction
message	Quit Kel	Really Quit Kel?	Quit	Don't Quit
answer	Quit Kel	Quit
message	Save?	Do you wish to save your changes to 'introduction'?	Save	Discard	Cancel
answer	Save?	Save
window-closed	introduction
window-closed	Archive Browser
TRACE
# The saves are checked in the files themselves.
# Recovery copies are written when their interval has passed, not at a step of the script.
grep -v -e $'^saved\t' -e '^recovery-' "$WORK/trace" >"$WORK/seen.trace"
diff "$WORK/expected.trace" "$WORK/seen.trace" >"$WORK/trace.diff" ||
    fail "the test trace differs from what the program should have said: $(cat "$WORK/trace.diff")"
echo "1 passed, 0 failed"
