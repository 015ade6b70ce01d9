#!/bin/bash
# True-colour pictures into a collection, in the real program under Xvfb with the real
# GTK dialog:
# - "Add Bitmap(s) from File(s)" opens on "All Images" (the screenshots
#   truecolour-dialog-*.png show it; the list and its remembering are tested in
#   tests/platformdialogs);
# - a 16-bit RGBA PNG that ImageMagick drew (a plasma under an alpha ramp) is chosen on
#   the sample unit collection; the program asks once, "Convert to the Collection's
#   Colours" (with "Dither" off) converts it, and after Control+S the bitmap kel-tool
#   exports shows in every pixel the table colour nearest to the picture's (in CIELAB),
#   transparent where its alpha is below 50 % (checked by nearest_check.py, which shares
#   no code with the program);
# - kel-tool import-bitmaps --convert on a copy of the original tag gives the saved tag
#   byte for byte;
# - a second picture converted with "Dither" ticked gives what kel-tool's --convert
#   --dither gives, byte for byte;
# - Control+Z undoes each conversion with its import in one step: the saved tag is the
#   original again.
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
cp "$TAG" "$WORK/original"

mkdir -p "$WORK/in"
# Alpha from 0 at the top to full at the bottom: the upper rows turn transparent.
convert -seed 1 -size 40x30 plasma: \( -size 30x40 gradient:black-white -rotate 270 \) \
    -alpha off -compose CopyOpacity -composite -depth 16 -define png:bit-depth=16 \
    -define png:color-type=6 "$WORK/in/sprite.png"
[ "$(identify -format %z "$WORK/in/sprite.png")" = 16 ] || fail "the picture is not 16-bit"
convert -seed 2 -size 32x24 plasma: -depth 8 png24:"$WORK/in/dithered.png"

export KEL_TEST_TRACE="$WORK/trace"
start_kel
wait_first_frame
open_sample_warrior
wait_trace $'window-opened\tsample warrior'
sleep 1

ROW_X=200
row_y() { echo $((274 + 16 * $1)); }

# import_picture PATH: "Add Bitmap(s) from File(s)" from the context menu of the table,
# the path typed into GTK's dialog.
import_picture() {
    xdotool mousemove $ROW_X "$(row_y 1)" click 3
    sleep 0.5
    xdotool key Down Down Down Down Return
    wait_window "Import Bitmaps" >/dev/null || fail "no Import Bitmaps dialog"
    sleep 1
    shot "truecolour-dialog-$(basename "$1" .png)"
    gtk_answer "Import Bitmaps" "$1"
}

QUESTION_TAIL="\\nConvert it to the collection's colours? Each pixel takes the nearest colour of the color table; pixels less than half opaque become transparent."
import_picture "$WORK/in/sprite.png"
wait_trace $'message\t\t\'sprite.png\' is a true-colour image, not 8-bit paletted.'"$QUESTION_TAIL"$'\tConvert to the Collection\'s Colours\tCancel'
sleep 0.5
shot truecolour-question
# Enter: the first button, "Convert to the Collection's Colours"; "Dither" stays off.
xdotool key Return
wait_trace $'answer\t\tConvert to the Collection\'s Colours'
sleep 0.5
shot truecolour-converted
xdotool key ctrl+s
wait_trace_count $'saved\tsample warrior' 1
sleep 0.3

mkdir -p "$WORK/export"
"$TOOL" export-bitmaps "$TAG" "$WORK/export" --format png >/dev/null || fail "export-bitmaps"
[ -f "$WORK/export/sprite.png" ] || fail "no bitmap 'sprite' was saved"
python3 "$HERE/nearest_check.py" "$WORK/in/sprite.png" "$WORK/export/sprite.png" ||
    fail "the saved bitmap is not the nearest colours of the picture"

cp "$WORK/original" "$WORK/by-tool"
"$TOOL" import-bitmaps "$WORK/by-tool" "$WORK/in/sprite.png" --quiet 2>"$WORK/refused" &&
    fail "kel-tool took a true-colour picture without --convert"
grep -q "not 8-bit paletted.*--convert" "$WORK/refused" || fail "kel-tool: $(cat "$WORK/refused")"
"$TOOL" import-bitmaps "$WORK/by-tool" "$WORK/in/sprite.png" --convert --quiet ||
    fail "kel-tool import-bitmaps --convert"
cmp "$WORK/by-tool" "$TAG" || fail "kel-tool --convert and the editor saved different tags"

# The second picture with "Dither" ticked: Tab goes from the first button to the second
# and on to the check box; Space ticks it; Tab comes round to the first button.
import_picture "$WORK/in/dithered.png"
wait_trace_part $'message\t\t\'dithered.png\' is a true-colour image'
sleep 0.5
xdotool key Tab Tab space
sleep 0.3
shot truecolour-dither-ticked
xdotool key Tab Return
wait_trace_count $'answer\t\tConvert to the Collection\'s Colours' 2
sleep 0.5
xdotool key ctrl+s
wait_trace_count $'saved\tsample warrior' 2
sleep 0.3
"$TOOL" import-bitmaps "$WORK/by-tool" "$WORK/in/dithered.png" --convert --dither --quiet ||
    fail "kel-tool import-bitmaps --convert --dither"
cmp "$WORK/by-tool" "$TAG" || fail "kel-tool --dither and the editor's Dither saved different tags"
cp "$WORK/original" "$WORK/undithered"
"$TOOL" import-bitmaps "$WORK/undithered" "$WORK/in/sprite.png" "$WORK/in/dithered.png" \
    --convert --quiet || fail "kel-tool import-bitmaps --convert (two pictures)"
cmp -s "$WORK/undithered" "$TAG" && fail "the editor's Dither made no difference"

# Each conversion is one step with its import.
xdotool key ctrl+z ctrl+z
sleep 0.5
xdotool key ctrl+s
wait_trace_count $'saved\tsample warrior' 3
sleep 0.3
cmp "$WORK/original" "$TAG" || fail "two undos did not give back the original tag"

kill -0 $KEL 2>/dev/null || fail "the program ended"
xdotool key ctrl+w
sleep 0.7
quit_kel "$XCLOSE" 3
echo "1 passed, 0 failed"
