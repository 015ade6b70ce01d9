#!/bin/bash
# The sequence viewer in the real program under Xvfb: the Sequences page opens the
# "walking" sequence window, activating its first cell opens the viewer, "Zoom:" is set to
# 200%, and dragging the bitmap 10 pixels to the right (Control+S from the viewer) moves
# that cell's registration point 5 pixels the other way, as kel-tool sequence-info reads
# it back; every other cell of the sequence keeps its registration point.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

e2e_begin
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"
TOOL="$PROGRAM_DIR/kel-tool"
TAG="$WORK/kel/local/collections/sample warrior"
[ -f "$TAG" ] || fail "the sample game has no local collection 'sample warrior'"

# Kel draws its windows inside its one X window: the places of the collection editor
# opened first (cascaded at a fixed place), its sequence window and the viewer (centred).
SEQUENCES_TAB="${SEQUENCES_TAB:-284 178}"
FIRST_ROW="${FIRST_ROW:-200 215}"
FIRST_CELL="${FIRST_CELL:-256 318}"
ZOOM="${ZOOM:-303 391}"
ZOOM_200="${ZOOM_200:-295 322}"
BITMAP="${BITMAP:-599 389}" # inside the bitmap at 200%, away from its markers

# The registration points of the walking sequence's view cells: "frame view x y".
registrations() {
    "$TOOL" sequence-info "$1" walking | awk -F'\t' '$2 ~ /^[0-9]+$/ { print $1, $2, $4, $5 }'
}
registrations "$TAG" >"$WORK/before"
[ "$(wc -l <"$WORK/before")" -gt 8 ] || fail "sequence-info lists too few cells"

export KEL_TEST_TRACE="$WORK/trace"
start_kel
wait_first_frame
open_sample_warrior
wait_trace_part $'window-opened\tsample warrior'
sleep 0.5
click_at $SEQUENCES_TAB
click_at $FIRST_ROW
xdotool key Return
wait_trace_part $'window-opened\twalking'
sleep 0.5
shot viewer-sequence-window
xdotool mousemove $FIRST_CELL click --repeat 2 --delay 80 1
wait_trace_part $'window-opened\twalking (Frame 0 @ 0'
sleep 0.5
shot viewer-opened
click_at $ZOOM
shot viewer-zoom-list
click_at $ZOOM_200
shot viewer-zoomed
read -r X Y <<<"$BITMAP"
xdotool mousemove "$X" "$Y" mousedown 1
sleep 0.2
xdotool mousemove $((X + 4)) "$Y"
sleep 0.2
xdotool mousemove $((X + 10)) "$Y"
sleep 0.2
xdotool mouseup 1
sleep 0.5
shot viewer-dragged
xdotool key ctrl+s
sleep 1
registrations "$TAG" >"$WORK/after"
awk '$1 == 0 && $2 == 0 { $3 -= 5 } { print }' "$WORK/before" >"$WORK/expected"
diff "$WORK/expected" "$WORK/after" >"$WORK/diff" ||
    fail "registration points after the drag differ from the expected: $(cat "$WORK/diff")"

quit_kel "$XCLOSE" 3
echo "1 passed, 0 failed"
