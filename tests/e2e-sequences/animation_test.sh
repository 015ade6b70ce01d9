#!/bin/bash
# "Export Animation..." in the sequence window, in the real program under Xvfb with GTK's
# own save dialog:
# - the sample warrior's "walking" sequence window opened from the Sequences page; a
#   right click on frame 0 of the 90-degree view chooses that view, and "Export
#   Animation..." from its menu writes the GIF named in the dialog: byte for byte what
#   kel-tool export-sequence --gif --view 2 --shadow writes, 4 frames of 10 hundredths;
# - "Show Shadow" unticked, the second export is kel-tool's without --shadow, and its
#   dialog starts in the folder of the first (the remembered LastAnimationSavePath);
# - nothing is changed: the window's title has no "*", the tag file is as it was.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

e2e_begin
command -v identify >/dev/null || { echo "ImageMagick is not installed"; exit 1; }
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"
TOOL="$PROGRAM_DIR/kel-tool"
TAG="$WORK/kel/local/collections/sample warrior"
[ -f "$TAG" ] || fail "the sample game has no local collection 'sample warrior'"
cp "$TAG" "$WORK/tag-before"
mkdir -p "$WORK/out"

# Places in Kel's one X window: the collection editor opened first, the sequence window
# (centred) and the menu a right click opens (items about 19 pixels apart).
SEQUENCES_TAB="285 178"
WALKING_ROW="150 215"
CELL_90="447 319"           # frame 0 of the view at 90 degrees (view 2)
MENU_ANIMATION="509 412"    # "Export Animation..." in the menu opened at CELL_90
SHOW_SHADOW="398 222"

export KEL_TEST_TRACE="$WORK/trace"
start_kel
wait_first_frame
open_sample_warrior
wait_trace $'window-opened\tsample warrior'
sleep 0.5
click_at $SEQUENCES_TAB
xdotool mousemove $WALKING_ROW click --repeat 2 --delay 80 1
wait_trace $'window-opened\twalking'
sleep 0.5

click_at $CELL_90 3
shot animation-menu
click_at $MENU_ANIMATION
gtk_answer "Export Animation" "$WORK/out/walk.gif"
[ -f "$WORK/out/walk.gif" ] || fail "no animation written"
"$TOOL" export-sequence --gif "$WORK/tool-shadow.gif" --view 2 --shadow "$TAG" walking --quiet ||
    fail "kel-tool export-sequence --gif"
cmp "$WORK/out/walk.gif" "$WORK/tool-shadow.gif" ||
    fail "the window's animation is not kel-tool's of view 2 with the shadow"
[ "$(identify -format '%T ' "$WORK/out/walk.gif")" = "10 10 10 10 " ] ||
    fail "delays: $(identify -format '%T ' "$WORK/out/walk.gif")"

click_at $SHOW_SHADOW
shot animation-no-shadow
click_at $CELL_90 3
click_at $MENU_ANIMATION
DIALOG=$(wait_window "Export Animation") || fail "no second dialog"
sleep 0.5
shot animation-dialog
# The dialog starts in the remembered folder: a bare name lands there.
xdotool windowfocus --sync "$DIALOG"
xdotool key ctrl+a
xdotool type --delay 20 "plain"
sleep 0.3
xdotool key Return
for _ in $(seq 100); do
    xdotool search --onlyvisible --name "^Export Animation\$" >/dev/null 2>&1 || break
    sleep 0.05
done
xdotool windowfocus --sync "$WIN" 2>/dev/null
sleep 0.5
[ -f "$WORK/out/plain.gif" ] || fail "the second dialog did not start in the first's folder"
"$TOOL" export-sequence --gif "$WORK/tool-plain.gif" --view 2 "$TAG" walking --quiet
cmp "$WORK/out/plain.gif" "$WORK/tool-plain.gif" ||
    fail "without \"Show Shadow\" the animation is not kel-tool's without --shadow"

cmp "$TAG" "$WORK/tag-before" || fail "exporting changed the tag"
kill -0 $KEL 2>/dev/null || fail "the program ended"
quit_kel "$XCLOSE" 3
grep -q "^LastAnimationSavePath \"$WORK/out/\"" "$WORK/kel/res/prefs.txt" ||
    fail "the folder is not remembered: $(grep Animation "$WORK/kel/res/prefs.txt")"

# No box, no "*": nothing was changed and nothing failed.
{
    printf 'window-opened\tArchive Browser\n'
    printf 'window-opened\tsample warrior\n'
    printf 'window-opened\twalking\n'
} >"$WORK/expected.trace"
# Recovery copies are written when their interval has passed, not at a step of the script.
grep -v -e '^window-closed' -e '^menu' -e '^recovery-' -e 'Quit Kel' "$WORK/trace" >"$WORK/seen.trace"
diff "$WORK/expected.trace" "$WORK/seen.trace" >"$WORK/trace.diff" ||
    fail "the test trace differs from what the program should have said: $(cat "$WORK/trace.diff")"
echo "1 passed, 0 failed"
