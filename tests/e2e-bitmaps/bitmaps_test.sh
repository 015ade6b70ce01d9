#!/bin/bash
# The Bitmaps page of the collection editor in the real program under Xvfb, driven like a
# user with the real GTK dialogs:
# - the browser opens the sample unit collection;
# - "Add Bitmap(s) from File(s)" with "Crop: Yes" imports a PNG that ImageMagick drew;
#   after Control+S, kel-tool export-bitmaps gives back exactly ImageMagick's trim of it;
# - three files chosen to replace two selected bitmaps are refused with the count, and
#   the tag on disk stays byte-identical;
# - the Delete key asks, naming the sequence that shows them, and removes the selected
#   bitmaps;
# - stepping through the table with Enter and Down opens one bitmap window per row: the
#   rows are exactly the bitmaps kel-tool collection-info lists, in its order.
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

# The bitmap rows (not shadows) kel-tool lists, names only, in collection order.
bitmap_rows() {
    "$TOOL" collection-info "$TAG" | awk -F'\t' '$2 == "bitmap" { print $3 }'
}
ROWS_BEFORE=$(bitmap_rows | wc -l)
[ "$ROWS_BEFORE" -gt 3 ] || fail "too few bitmaps in the sample collection"
"$TOOL" collection-info "$TAG" | grep -q "^ *$ROWS_BEFORE Bitmaps:$" || fail "count line"

# A sprite in colours of the collection's palette (entry 0 black is the background, so
# the crop and ImageMagick's trim agree), and three plain images for the replacement.
mkdir -p "$WORK/in" "$WORK/three"
convert -size 40x30 xc:black -fill 'rgb(220,28,28)' -draw 'rectangle 10,5 25,20' \
    -fill 'rgb(28,42,162)' -draw 'point 12,7' -draw 'point 25,20' PNG8:"$WORK/in/sprite.png"
convert "$WORK/in/sprite.png" -trim +repage "$WORK/trimmed.png"
# Three BMPs alone in their folder, so that Control+A in the dialog selects exactly them.
for n in a b c; do convert -size 4x4 xc:'rgb(220,28,28)' -type Palette BMP3:"$WORK/three/$n.bmp"; done

export KEL_TEST_TRACE="$WORK/trace" KEL_TEST_DROP="$WORK/drop"
start_kel
wait_first_frame

# The first group of the browser's tree is "Collections"; its rows sorted by name end
# with "sample warrior".
open_sample_warrior
sleep 1.5
shot bitmaps-opened

# The editor opens at the first cascade position; its table starts with the header.
ROW_X=200
row_y() { echo $((274 + 16 * $1)); }

# The context menu over row 1: Rename, Selected Bitmap, All Bitmaps, Add Bitmap(s) from
# File(s), ...; Down highlights the first item.
xdotool mousemove $ROW_X "$(row_y 1)" click 3
sleep 0.5
shot bitmaps-menu
xdotool key Down Down Down Down Return
DIALOG=$(wait_window "Import Bitmaps") || fail "no Import Bitmaps dialog"
sleep 1
# The dialog fills the screen from its top-left corner (no window manager); "Crop:" is
# the option list at its bottom left. Choose "Yes", then type the file's path.
xdotool mousemove 77 786 click 1
sleep 0.6
xdotool key Down Return
sleep 0.4
shot bitmaps-crop-option
xdotool key ctrl+l
sleep 0.3
xdotool type --delay 20 "$WORK/in/sprite.png"
sleep 0.3
xdotool key Return
sleep 1.5
# Without a window manager the keyboard does not come back by itself.
xdotool windowfocus --sync "$WIN"
sleep 0.3
shot bitmaps-added
xdotool key ctrl+s
sleep 1
"$TOOL" collection-info "$TAG" | grep -q "^ *$((ROWS_BEFORE + 1)) Bitmaps:$" ||
    fail "the saved collection does not hold one more bitmap"
mkdir -p "$WORK/export"
"$TOOL" export-bitmaps "$TAG" "$WORK/export" --format png >/dev/null || fail "export-bitmaps"
[ -f "$WORK/export/sprite.png" ] || fail "no bitmap 'sprite' was saved"
[ "$(identify -format %wx%h "$WORK/export/sprite.png")" = "$(identify -format %wx%h "$WORK/trimmed.png")" ] ||
    fail "cropped to $(identify -format %wx%h "$WORK/export/sprite.png"), ImageMagick trims to $(identify -format %wx%h "$WORK/trimmed.png")"
DIFF=$(compare -metric AE "$WORK/export/sprite.png" "$WORK/trimmed.png" null: 2>&1)
[ "$DIFF" = 0 ] || fail "the saved bitmap differs from the trimmed image in $DIFF pixels"

# The first two rows selected (Home, Shift+Down; the table kept the keyboard), the
# "Selected Bitmaps" submenu, "Replace" (after Export, Export Alpha, Export Plate,
# Export Alpha Plate), three files.
SUM=$(md5sum <"$TAG")
xdotool key Home
sleep 0.3
xdotool key shift+Down
sleep 0.3
xdotool mousemove $ROW_X "$(row_y 0)" click 3
sleep 0.5
xdotool key Down Right
sleep 0.3
xdotool key Down Down Down Down
sleep 0.3
shot bitmaps-replace-menu
xdotool key Return
DIALOG=$(wait_window "Import replacement bitmaps") || fail "no replacement dialog"
sleep 1
xdotool windowfocus --sync "$DIALOG"
sleep 0.3
xdotool key ctrl+l
sleep 0.3
xdotool type --delay 20 "$WORK/three/"
sleep 0.3
xdotool key Return
sleep 1
# Every file of the folder: the first one clicked, then all.
xdotool mousemove 400 82 click 1
sleep 0.3
xdotool key ctrl+a
sleep 0.3
shot bitmaps-three-files
xdotool key Return
sleep 1.5
xdotool windowfocus --sync "$WIN"
sleep 0.3
shot bitmaps-count-refused
xdotool key Return
sleep 0.5
[ "$(md5sum <"$TAG")" = "$SUM" ] || fail "the refused replacement changed the tag"

# The two rows are still selected: Delete asks, and its first button removes them.
DELETED=$(bitmap_rows | sed -n '1,2p')
xdotool key Delete
sleep 0.7
shot bitmaps-delete-question
xdotool key Return
sleep 0.7
xdotool key ctrl+s
sleep 1
ROWS_AFTER=$((ROWS_BEFORE - 1)) # one added, two deleted
[ "$(bitmap_rows | wc -l)" = "$ROWS_AFTER" ] || fail "Delete did not remove two bitmaps"
while read -r name; do
    bitmap_rows | grep -qxF "$name" && fail "'$name' is still there"
done <<<"$DELETED"

# A PNG dropped from the desktop on the table is added as "Add Bitmap(s) from File(s)"
# adds it (the drop comes through the program's test hook: scripts cannot drive a drag
# between programs on a bare X server).
convert -size 6x4 xc:black -fill 'rgb(220,28,28)' -draw 'point 2,1' PNG8:"$WORK/in/dropped.png"
printf '%d %d\n%s\n' $ROW_X "$(row_y 2)" "$WORK/in/dropped.png" >"$WORK/drop"
kill -USR2 $KEL
sleep 1
shot bitmaps-dropped
xdotool key ctrl+s
sleep 1
ROWS_AFTER=$((ROWS_AFTER + 1))
bitmap_rows | grep -qx dropped || fail "the dropped PNG was not added: $(bitmap_rows | tail -3)"
[ "$(bitmap_rows | wc -l)" = "$ROWS_AFTER" ] || fail "the drop did not add exactly one bitmap"

# Every row opens its own bitmap window: Home, then Enter and Down to the last row (one
# more Enter there only brings its window forward).
xdotool key Home
for _ in $(seq "$ROWS_AFTER"); do
    xdotool key Return Down
    sleep 0.1
done
xdotool key Return
sleep 0.5
shot bitmaps-windows
kill -0 $KEL 2>/dev/null || fail "the program ended"

# Closing the editor closes its bitmap windows; then quit.
xdotool key ctrl+w
sleep 0.7
quit_kel "$XCLOSE" 3

{
    printf 'window-opened\tArchive Browser\n'
    printf 'window-opened\tsample warrior\n'
    printf 'message\tError\t3 bitmaps were selected, expected 2\tOK\n'
    printf 'answer\tError\tOK\n'
    # The question names the sequence that shows them (its line break as the trace writes
    # it).
    printf '%s\t\t%s\\n%s\tDelete\tCancel\n' message \
        'Are you sure you want to remove the selected bitmaps?' \
        "'walking' shows these bitmaps; it will show none."
    printf 'answer\t\tDelete\n'
    bitmap_rows | while read -r name; do printf 'window-opened\t%s\n' "$name"; done
} >"$WORK/expected.trace"
# Menus are not what this test checks.
# Recovery copies are written when their interval has passed, not at a step of the script.
grep -v -e '^window-closed' -e '^saved' -e '^menu' -e '^recovery-' -e 'Quit Kel' "$WORK/trace" >"$WORK/seen.trace"
diff "$WORK/expected.trace" "$WORK/seen.trace" >"$WORK/trace.diff" ||
    fail "the test trace differs from what the program should have said: $(cat "$WORK/trace.diff")"
grep -c $'^window-closed' "$WORK/trace" | grep -qx "$((ROWS_AFTER + 2))" ||
    fail "not every window was closed: $(grep $'^window-closed' "$WORK/trace")"
# The file dialogs, typed into and driven by their option lists, leave no GTK complaint.
if grep -q -e "-CRITICAL" "$WORK/stderr"; then
    fail "GTK complained on standard error"
fi
echo "1 passed, 0 failed"
