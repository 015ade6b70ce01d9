#!/bin/bash
# The collection editor's "Color Table" and "Optimize" pages and "New Collection" in the
# real program under Xvfb, with GTK's own file dialogs:
# - "Save Color Table As..." writes a 768-byte ".act" file whose entries are the palette
#   that `kel-tool collection-info --json` reports;
# - refusals and cancelled questions (a broken colour table, "Crop All Bitmaps" answered
#   "Cancel", an optimisation that finds nothing to do) leave the tag file byte-identical,
#   also after Control+S;
# - "Load Color Table..." of a 16-colour file, saved, gives entries 16-255 black;
# - "New Collection" refuses an empty name, then creates a collection that saves and that
#   kel-tool reads.
# The test trace (see tests/e2e-texteditor) must tell exactly that story.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

e2e_begin
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
GAME="$WORK/kel/"
TAG="$WORK/kel/local/collections/sample warrior"
printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"
mkdir -p "$WORK/files"
[ -f "$TAG" ] || fail "the sample game has no local collection 'sample warrior'"

# Sixteen colours (entry i: 10i, 255 - 10i, 3i), the count and 0xFFFF at offset 768.
{
    for i in $(seq 0 15); do
        printf "\\x$(printf %02x $((10 * i)))\\x$(printf %02x $((255 - 10 * i)))\\x$(printf %02x $((3 * i)))"
    done
    head -c 720 /dev/zero
    printf '\x00\x10\xff\xff'
} >"$WORK/files/sixteen.act"
[ "$(stat -c %s "$WORK/files/sixteen.act")" = 772 ] || fail "could not write the 16-colour table"
head -c 100 /dev/zero >"$WORK/files/broken.act"

# The palette as lines "red green blue", from kel-tool and from a colour table file.
palette_of_tag() {
    "$PROGRAM_DIR/kel-tool" collection-info "$1" --json | jq -r '.palette[] | "\(.[0]) \(.[1]) \(.[2])"'
}
palette_of_act() {
    head -c 768 "$1" | od -An -v -tu1 -w3 | awk '{ print $1, $2, $3 }'
}

# Kel draws its own windows inside its one X window; these are the places of the
# collection editor opened first (cascaded at a fixed place) and its controls.
COLOR_TABLE_TAB="446 178"
OPTIMIZE_TAB="570 178"
CELL="200 260"              # a cell of the colour table
MENU_SAVE="240 272"         # the context menu's items, opened at CELL
MENU_LOAD="240 293"
DELETE_UNUSED="231 213"     # the Optimize page's buttons
CROP_ALL="231 270"
FILE_MENU="17 12"
NEW_COLLECTION="50 38"

# context_command X Y: right-clicks the cell and chooses the item at X Y.
context_command() {
    click_at $CELL 3
    click_at $1 $2
}


ORIGINAL_SUM=$(md5sum <"$TAG")
palette_of_tag "$TAG" >"$WORK/original.palette"
[ "$(wc -l <"$WORK/original.palette")" = 256 ] || fail "kel-tool reports no 256-entry palette"

export KEL_TEST_TRACE="$WORK/trace"
start_kel
wait_first_frame

# The browser has the keyboard: the first group is "Collections"; its rows are sorted by
# name (hills landscape, pyramid textures, sample landscape, sample swarm, sample warrior)
# and "sample warrior" is the fifth.
open_sample_warrior
wait_trace $'window-opened\tsample warrior'
sleep 0.5
click_at $COLOR_TABLE_TAB
shot collectionpages-colortable

# Save Color Table As...: 768 bytes, the palette kel-tool reports.
context_command $MENU_SAVE
gtk_answer "Export Color Table" "$WORK/files/saved"
[ -f "$WORK/files/saved.act" ] || fail "no saved.act written (the extension is added)"
[ "$(stat -c %s "$WORK/files/saved.act")" = 768 ] ||
    fail "saved.act has $(stat -c %s "$WORK/files/saved.act") bytes, not 768"
palette_of_act "$WORK/files/saved.act" >"$WORK/saved.palette"
diff "$WORK/original.palette" "$WORK/saved.palette" >"$WORK/palette.diff" ||
    fail "the saved colour table differs from kel-tool's palette: $(head "$WORK/palette.diff")"

# Refusals: a broken colour table; "Crop All Bitmaps" answered "Cancel" (Tab moves to
# the second button); "Delete Unused Bitmaps" finding nothing. Then Control+S.
context_command $MENU_LOAD
gtk_answer "Import Color Table" "$WORK/files/broken.act"
wait_trace $'message\tError\tThe color table could not be opened.\\n\'broken.act\': The file holds 100 bytes; a color table has 768 (256 colors of red, green and blue).\tOK'
shot collectionpages-refused
xdotool key Return
sleep 0.5
click_at $OPTIMIZE_TAB
click_at $CROP_ALL
shot collectionpages-crop-question
xdotool key Tab Return
sleep 0.5
click_at $DELETE_UNUSED
xdotool key Return
sleep 0.5
xdotool key ctrl+s
sleep 1
[ "$(md5sum <"$TAG")" = "$ORIGINAL_SUM" ] || fail "a refusal or a cancelled question changed the tag file"

# Load Color Table... of sixteen colours, saved: entries 16-255 are black.
click_at $COLOR_TABLE_TAB
context_command $MENU_LOAD
gtk_answer "Import Color Table" "$WORK/files/sixteen.act"
shot collectionpages-loaded
xdotool key ctrl+s
sleep 1
[ "$(md5sum <"$TAG")" != "$ORIGINAL_SUM" ] || fail "loading a colour table changed nothing on disk"
palette_of_tag "$TAG" >"$WORK/loaded.palette"
{
    palette_of_act "$WORK/files/sixteen.act" | head -16
    for _ in $(seq 16 255); do echo "0 0 0"; done
} >"$WORK/expected.palette"
diff "$WORK/expected.palette" "$WORK/loaded.palette" >"$WORK/palette.diff" ||
    fail "the loaded palette is not the 16 colours and black: $(head "$WORK/palette.diff")"

# New Collection: an empty name is refused; a named one opens, saves and is read back.
click_at $FILE_MENU
click_at $NEW_COLLECTION
xdotool key Return
sleep 0.5
xdotool key Return
sleep 0.5
click_at $FILE_MENU
click_at $NEW_COLLECTION
xdotool type --delay 40 "new archers"
xdotool key Return
wait_trace $'window-opened\tnew archers'
sleep 0.5
shot collectionpages-new
xdotool key ctrl+s
sleep 1
NEW="$WORK/kel/local/collections/new archers"
[ -f "$NEW" ] || fail "the new collection was not saved as $NEW"
"$PROGRAM_DIR/kel-tool" collection-info "$NEW" --json >"$WORK/new.json" ||
    fail "kel-tool cannot read the new collection"
[ "$(jq -r '.name' "$WORK/new.json")" = "new archers" ] || fail "the new collection's name: $(jq .name "$WORK/new.json")"
[ "$(jq '.counts.bitmaps + .counts.shadows + .counts.sequences' "$WORK/new.json")" = 0 ] ||
    fail "the new collection is not empty: $(jq -c .counts "$WORK/new.json")"

quit_kel "$XCLOSE"

cat >"$WORK/expected.trace" <<'TRACE'
window-opened	Archive Browser
window-opened	sample warrior
message	Error	The color table could not be opened.\n'broken.act': The file holds 100 bytes; a color table has 768 (256 colors of red, green and blue).	OK
answer	Error	OK
message		Crop 28 bitmaps to their opaque area (10498 pixels removed)?	Crop	Cancel
answer		Cancel
message		0 unused bitmaps were removed.	OK
answer		OK
menu	File	New Collection	New Detail Texture From Image File	New Detail Texture From Clipboard	-	Exit
message	Enter Name for Collection		Create Collection	Cancel
answer	Enter Name for Collection	Create Collection
message	Not Created	You must specify a name to create a collection.	OK
answer	Not Created	OK
menu	File	New Collection	New Detail Texture From Image File	New Detail Texture From Clipboard	-	Exit
message	Enter Name for Collection		Create Collection	Cancel
answer	Enter Name for Collection	Create Collection
window-opened	new archers
message	Quit Kel	Really Quit Kel?	Quit	Don't Quit
answer	Quit Kel	Quit
window-closed	new archers
window-closed	sample warrior
window-closed	Archive Browser
TRACE
# The saves are checked in the files themselves.
# Recovery copies are written when their interval has passed, not at a step of the script.
grep -v -e $'^saved\t' -e '^recovery-' "$WORK/trace" >"$WORK/seen.trace"
diff "$WORK/expected.trace" "$WORK/seen.trace" >"$WORK/trace.diff" ||
    fail "the test trace differs from what the program should have said: $(cat "$WORK/trace.diff")"
echo "1 passed, 0 failed"
