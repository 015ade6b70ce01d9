#!/bin/bash
# The keyboard alone, in the real program on the sample game folder:
# - Control+F, then typing, filters the tree; Down hands the keyboard to the first row
#   shown and Enter opens it; Enter in the field opens the first row at once.
# - In the text editor Control+Z undoes the typing, Control+Shift+Z redoes it (the saved
#   file holds it).
# - Enter in a collection editor's list opens its first bitmap ("walking 0-0", not a
#   shadow of the page behind). A bitmap window opened from its editor's list comes to the
#   front without the
#   keyboard: only the editor's title bar is active and Control+W closes the editor's
#   window that has it. A click on the bitmap window makes it the active one, and then
#   Control+W closes it, not the editor behind.
# - Escape closes the copies window.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

# With KEL_SCALE=2 (or 3) the program runs at that interface scale: the screen and every
# position given to it in pixels are multiplied.
S=${KEL_SCALE:-1}

e2e_begin $((1280 * S))x$((1024 * S))x24
command -v convert >/dev/null || { echo "ImageMagick is not installed"; exit 1; }
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"
TOOL="$PROGRAM_DIR/kel-tool"
"$TOOL" extract "$WORK/kel/" text/intr "$WORK/archived.tag" --quiet || fail "extract"
tail -c +65 "$WORK/archived.tag" >"$WORK/archived.payload"

# active SHOT X Y: whether the title bar pixel at X Y is the active blue (the inactive
# bar is grey).
active() {
    convert "$WORK/$1.png" -format "%[fx:int(255*(p{$2,$3}.b-p{$2,$3}.r))]" info: |
        awk '{ exit !($1 > 60) }'
}
EDITOR_TITLE="$((522 * S)) $((203 * S))" # a bare part of the collection editor's title bar (second cascade place)
BITMAP_TITLE="$((554 * S)) $((272 * S))" # and of the bitmap window's, in front of the editor
BITMAP_BODY="$((512 * S)) $((420 * S))"  # the bitmap window's picture

export KEL_TEST_TRACE="$WORK/trace"
start_kel
wait_first_frame

# The filter's first row, "introduction", reached with Down and opened with Enter.
xdotool key ctrl+f
xdotool type --delay 30 introduction
sleep 0.5
shot keys-filter
xdotool key Down Return
wait_trace $'window-opened\tintroduction'
sleep 0.5
xdotool type --delay 40 "Edited. "
sleep 0.3
xdotool key ctrl+z
sleep 0.3
xdotool key ctrl+shift+z
sleep 0.3
xdotool key ctrl+s
wait_trace_part $'saved\tintroduction'
tail -c +65 "$WORK/kel/local/text/introduction" >"$WORK/saved.payload"
{ printf 'Edited. '; cat "$WORK/archived.payload"; } >"$WORK/expected.payload"
cmp -s "$WORK/saved.payload" "$WORK/expected.payload" ||
    fail "Control+Shift+Z did not redo the typing: $(od -c "$WORK/saved.payload" | head -3)"
xdotool key ctrl+w
wait_trace $'window-closed\tintroduction'

# Enter in the field opens the first row it shows.
xdotool key ctrl+f ctrl+a
xdotool type --delay 30 warrior
sleep 0.5
xdotool key Return
wait_trace $'window-opened\tsample warrior'
sleep 1
# Enter in the editor's list opens the first bitmap's window in front; the list keeps
# the keyboard.
xdotool key Home Return
wait_trace $'window-opened\twalking 0-0'
BITMAP="walking 0-0"
sleep 0.7
shot keys-bitmap-front
active keys-bitmap-front $EDITOR_TITLE || fail "the editor, which has the keyboard, looks inactive"
active keys-bitmap-front $BITMAP_TITLE && fail "the bitmap window looks active without the keyboard"
click_at $BITMAP_BODY
sleep 0.5
shot keys-bitmap-clicked
active keys-bitmap-clicked $BITMAP_TITLE || fail "the bitmap window clicked looks inactive"
active keys-bitmap-clicked $EDITOR_TITLE && fail "the editor still looks active"
xdotool key ctrl+w
wait_trace $'window-closed\t'"$BITMAP"
sleep 0.5
grep -q $'^window-closed\tsample warrior' "$WORK/trace" && fail "Control+W closed the editor"
shot keys-bitmap-closed
active keys-bitmap-closed $EDITOR_TITLE || fail "the keyboard did not come back to the editor"
xdotool key ctrl+w
wait_trace $'window-closed\tsample warrior'

# Escape closes the copies window.
xdotool key ctrl+f ctrl+a
xdotool type --delay 30 credits
sleep 0.5
xdotool key ctrl+l
wait_trace $'window-opened\tCopies of credits'
sleep 0.5
xdotool key Escape
wait_trace $'window-closed\tCopies of credits'

kill -0 $KEL 2>/dev/null || fail "the program ended"
quit_kel "$XCLOSE" 3

{
    printf 'window-opened\tArchive Browser\n'
    printf 'window-opened\tintroduction\n'
    printf 'window-closed\tintroduction\n'
    printf 'window-opened\tsample warrior\n'
    printf 'window-opened\t%s\n' "$BITMAP"
    printf 'window-closed\t%s\n' "$BITMAP"
    printf 'window-closed\tsample warrior\n'
    printf 'window-opened\tCopies of credits\n'
    printf 'window-closed\tCopies of credits\n'
} >"$WORK/expected.trace"
grep -v -e '^saved' -e '^recovery-' -e '^table' -e '^row' -e 'Quit Kel' -e $'^window-closed\tArchive Browser' \
    "$WORK/trace" >"$WORK/seen.trace"
diff "$WORK/expected.trace" "$WORK/seen.trace" >"$WORK/trace.diff" ||
    fail "the test trace differs from what the program should have said: $(cat "$WORK/trace.diff")"
echo "1 passed, 0 failed"
