#!/bin/bash
# The Sequences page and the sequence window in the real program under Xvfb, with GTK's
# own file dialog:
# - "New Sequence" from the page's context menu, its window opened by a double click;
# - "Frames:" 3 and "Views:" 8 typed and applied with Enter, "Use Mirroring" ticked: the
#   table shows 5 view columns;
# - "Import Sequence Bitmaps" > "Assign views, then frames" with 15 images ImageMagick
#   wrote, chosen in the real dialog;
# - Control+S in the sequence window saves: kel-tool sequence-info lists the 15 new
#   bitmaps in that order, frame by frame, and views 5, 6 and 7 mirroring 3, 2 and 1;
# - "Frames:" set to 0 keeps one frame; Control+Z in the sequence window brings the
#   others back (the saved tag byte-identical to the one saved before), Control+Y drops
#   them again.
# The test trace (see tests/e2e-texteditor) must tell that story.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

e2e_begin
command -v convert >/dev/null || { echo "ImageMagick is not installed"; exit 1; }
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"
TOOL="$PROGRAM_DIR/kel-tool"
TAG="$WORK/kel/local/collections/sample warrior"
[ -f "$TAG" ] || fail "the sample game has no local collection 'sample warrior'"
BITMAPS_BEFORE=$("$TOOL" collection-info "$TAG" | awk -F'\t' '$2 == "bitmap" || $2 == "shadow"' | wc -l)
[ "$BITMAPS_BEFORE" -gt 0 ] || fail "kel-tool lists no bitmaps"

# Fifteen images in a colour of the palette, image k (k + 1) pixels wide, named so that
# their byte order is their number and the dialog's completion adds nothing to the folder.
mkdir -p "$WORK/in"
for k in $(seq 0 14); do
    convert -size $((k + 1))x2 xc:'rgb(220,28,28)' PNG8:"$WORK/in/$(printf %02d $k).png"
done

# Kel draws its windows inside its one X window: the places of the collection editor
# opened first, of the sequence window (centred) and of their controls.
SEQUENCES_TAB="285 178"
PAGE_EMPTY="300 320"        # empty space of the Sequences table
MENU_NEW="349 397"          # "New Sequence" in the menu opened at PAGE_EMPTY
NEW_ROW="150 263"           # the fourth row: the new sequence
FRAMES_FIELD="290 150"
VIEWS_FIELD="290 174"
MIRRORING="659 223"
CELL="255 418"              # frame 0, view 0
MENU_IMPORT="337 451"       # "Import Sequence Bitmaps" in the menu opened at CELL
MENU_VIEWS_FIRST="531 455"  # its "Assign views, then frames"
GTK_FILTER="1023 786"       # the dialog's file type choice
GTK_FIRST_FILE="400 82"

# type_field X Y TEXT: the field's text replaced by TEXT and applied with Enter.
type_field() {
    click_at $1 $2
    xdotool key ctrl+a
    xdotool type --delay 20 "$3"
    xdotool key Return
    sleep 0.4
}

export KEL_TEST_TRACE="$WORK/trace"
start_kel
wait_first_frame

# The browser: "Collections" first, "sample warrior" its fifth row.
open_sample_warrior
wait_trace $'window-opened\tsample warrior'
sleep 0.5
click_at $SEQUENCES_TAB
click_at $PAGE_EMPTY 3
shot sequences-page-menu
click_at $MENU_NEW
xdotool mousemove $NEW_ROW click --repeat 2 --delay 80 1
wait_trace $'window-opened\tNew Sequence'
sleep 0.5

type_field $FRAMES_FIELD 3
type_field $VIEWS_FIELD 8
click_at $MIRRORING
shot sequences-window-mirrored

click_at $CELL 3
xdotool mousemove $MENU_IMPORT
sleep 0.3
click_at $MENU_IMPORT
click_at $MENU_VIEWS_FIRST
DIALOG=$(wait_window "Import Bitmaps") || fail "no Import Bitmaps dialog"
sleep 1
xdotool windowfocus --sync "$DIALOG"
xdotool key ctrl+l
sleep 0.3
xdotool type --delay 20 "$WORK/in/"
sleep 0.5
xdotool key Return
sleep 1
# The preselected type is "All Images"; then come "Bitmap Image" and "PNG Image".
click_at $GTK_FILTER
xdotool key Down Down Return
sleep 0.7
click_at $GTK_FIRST_FILE
xdotool key ctrl+a
sleep 0.3
shot sequences-fifteen-files
xdotool key Return
for _ in $(seq 100); do
    xdotool search --onlyvisible --name "^Import Bitmaps\$" >/dev/null 2>&1 || break
    sleep 0.05
done
sleep 1
# Without a window manager the keyboard does not come back by itself.
xdotool windowfocus --sync "$WIN"
sleep 0.3
shot sequences-imported
xdotool key ctrl+s
sleep 1

INFO=$("$TOOL" sequence-info "$TAG" "New Sequence") || fail "kel-tool sequence-info: $INFO"
echo "$INFO" | grep -qx $'frames\t3' || fail "not 3 frames: $INFO"
echo "$INFO" | grep -qx $'views\t8\tedited 5' || fail "not 8 views with 5 edited: $INFO"
echo "$INFO" | grep -q $'^flags\t.*\tUse Mirroring' || fail "no Use Mirroring: $INFO"
# Frame f, view v < 5 shows new bitmap 5f + v; views 5, 6, 7 mirror 3, 2, 1.
for f in 0 1 2; do
    for v in 0 1 2 3 4 5 6 7; do
        line=$(echo "$INFO" | awk -F'\t' -v f=$f -v v=$v '$1 == f && $2 == v')
        [ -n "$line" ] || fail "no line for frame $f view $v"
        if [ $v -lt 5 ]; then
            want=$((BITMAPS_BEFORE + 5 * f + v))
            [ "$(echo "$line" | cut -f3)" = "$want" ] ||
                fail "frame $f view $v shows bitmap $(echo "$line" | cut -f3), not $want"
            [ "$(echo "$line" | cut -f9)" = "-" ] || fail "frame $f view $v is mirrored: $line"
        else
            src=$((8 - v))
            [ "$(echo "$line" | cut -f9)" = "$src" ] ||
                fail "frame $f view $v mirrors $(echo "$line" | cut -f9), not $src"
            want=$((BITMAPS_BEFORE + 5 * f + src))
            [ "$(echo "$line" | cut -f3)" = "$want" ] ||
                fail "frame $f view $v shows bitmap $(echo "$line" | cut -f3), not $want"
        fi
    done
done
# The new bitmaps are the files in order: bitmap n + k is k + 1 pixels wide.
WIDTHS=$("$TOOL" collection-info "$TAG" --json | jq -r ".bitmaps[$BITMAPS_BEFORE:][] | .width" | tr '\n' ' ')
[ "$WIDTHS" = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 " ] || fail "new bitmap widths: $WIDTHS"

# Undo and redo from the sequence window, its "Frames:" field holding nothing unapplied.
cp "$TAG" "$WORK/three-frames"
type_field $FRAMES_FIELD 0
xdotool key ctrl+s
wait_trace_count $'saved\tsample warrior' 2
"$TOOL" sequence-info "$TAG" "New Sequence" | grep -qx $'frames\t1' || fail "Frames 0 did not keep one frame"
xdotool key ctrl+z
sleep 0.5
shot sequences-undone
xdotool key ctrl+s
wait_trace_count $'saved\tsample warrior' 3
cmp "$WORK/three-frames" "$TAG" || fail "after Control+Z in the sequence window the tag differs"
xdotool key ctrl+y
sleep 0.5
xdotool key ctrl+s
wait_trace_count $'saved\tsample warrior' 4
"$TOOL" sequence-info "$TAG" "New Sequence" | grep -qx $'frames\t1' || fail "Control+Y did not drop the frames again"

kill -0 $KEL 2>/dev/null || fail "the program ended"
quit_kel "$XCLOSE" 3

{
    printf 'window-opened\tArchive Browser\n'
    printf 'window-opened\tsample warrior\n'
    printf 'window-opened\tNew Sequence\n'
} >"$WORK/expected.trace"
# Menus are not what this test checks.
# Recovery copies are written when their interval has passed, not at a step of the script.
grep -v -e '^window-closed' -e '^saved' -e '^menu' -e '^recovery-' -e 'Quit Kel' "$WORK/trace" >"$WORK/seen.trace"
diff "$WORK/expected.trace" "$WORK/seen.trace" >"$WORK/trace.diff" ||
    fail "the test trace differs from what the program should have said: $(cat "$WORK/trace.diff")"
echo "1 passed, 0 failed"
