#!/bin/bash
# Undo in the collection editor, in the real program under Xvfb: on the sample unit
# collection, a bitmap deleted with the Delete key (the question names the sequence that
# shows it) and saved is gone from the tag (kel-tool counts one bitmap fewer); Control+Z
# and Control+S then give back a tag file byte-identical to the original (cmp), the
# sequence showing it again, and Control+Y with Control+S deletes it again.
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
cp "$TAG" "$WORK/original"

bitmap_rows() {
    "$TOOL" collection-info "$TAG" | awk -F'\t' '$2 == "bitmap" { print $3 }'
}
ROWS_BEFORE=$(bitmap_rows | wc -l)
SECOND=$(bitmap_rows | sed -n 2p)
[ -n "$SECOND" ] || fail "too few bitmaps in the sample collection"

export KEL_TEST_TRACE="$WORK/trace"
start_kel
wait_first_frame
open_sample_warrior
wait_trace $'window-opened\tsample warrior'
sleep 1

# The editor's table starts below its header at the first cascade position (see
# bitmaps_test.sh): a click selects the second row, Delete asks, Enter answers "Delete".
click_at 200 290
xdotool key Delete
wait_trace $'message\t\tAre you sure you want to remove the selected bitmap?\\n\'walking\' shows this bitmap; it will show none.\tDelete\tCancel'
xdotool key Return
sleep 0.7
xdotool key ctrl+s
sleep 1
[ "$(bitmap_rows | wc -l)" = $((ROWS_BEFORE - 1)) ] || fail "the delete did not remove a bitmap"
bitmap_rows | grep -qxF "$SECOND" && fail "'$SECOND' is still there"

xdotool key ctrl+z
sleep 0.5
shot undo-restored
xdotool key ctrl+s
sleep 1
cmp "$WORK/original" "$TAG" || fail "after undo the saved tag differs from the original"

xdotool key ctrl+y
sleep 0.5
xdotool key ctrl+s
sleep 1
[ "$(bitmap_rows | wc -l)" = $((ROWS_BEFORE - 1)) ] || fail "redo did not delete the bitmap again"
bitmap_rows | grep -qxF "$SECOND" && fail "redo left '$SECOND'"

kill -0 $KEL 2>/dev/null || fail "the program ended"
xdotool key ctrl+w
sleep 0.7
quit_kel "$XCLOSE" 3
echo "1 passed, 0 failed"
