#!/bin/bash
# The real program under Xvfb: the Tools menu's "Build Dtex Add-on" on the sample game.
# The dialog starts with the name and url empty, their hints greyed, and refuses OK on
# that; priorities "1", "32768", "abc" and an empty one are refused with the list of
# invalid fields, the dialog staying open; mended, it writes an add-on whose table (kel-tool info) holds exactly the
# detail textures the local detail maps use. Then "Recursive Image Conversion" to BMP of
# {a.png, the user's own a.bmp, sub/b.tiff} in GTK's folder chooser: b.bmp has b.tiff's
# pixels, the user's a.bmp is untouched, two files are counted, and the application
# window's title is "Kel" again at the end.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

e2e_begin
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
IMAGES="$WORK/images"
mkdir -p "$IMAGES/sub"
convert -size 16x8 gradient:green-yellow -depth 8 "PNG24:$IMAGES/a.png" || fail "ImageMagick"
convert -size 8x4 plasma:fractal -seed 3 -depth 8 -compress none "$IMAGES/sub/b.tiff"
printf 'the user'"'"'s own a.bmp' >"$IMAGES/a.bmp"
USERS_BMP=$(md5sum <"$IMAGES/a.bmp")
# The folder chooser starts in the folder to convert, and offers BMP first.
printf 'ShowSplash 0\nLastImageFolderPath "%s/"\nLastImageFolderFormat 0\n' "$IMAGES" \
    >"$WORK/kel/res/prefs.txt"

export KEL_TEST_TRACE="$WORK/trace"
start_kel
wait_first_frame

tools_item() { # tools_item Y: the Tools menu's item at that height
    xdotool mousemove 48 10 click 1
    sleep 0.5
    xdotool mousemove 100 "$1" click 1
    sleep 1
}
# The dialog opens with the name and url empty (their hints greyed in them) and the
# priority 100: OK on that is refused in place and the name has the keyboard again.
tools_item 141
shot tools-addon-empty
xdotool key Return
sleep 0.7
xdotool key Return
sleep 0.5
[ -e "$WORK/kel/plugins/_addon name_" ] && fail "the hint was taken as the name"
# The name and url typed, then each bad priority: refused in place, the priority
# selected for the next try (Enter for OK, Enter for the box).
xdotool type --delay 20 "Refused"
xdotool key Tab
xdotool type --delay 20 "http://example.org"
xdotool key Tab
for priority in 1 32768 abc ""; do
    xdotool key ctrl+a
    [ -n "$priority" ] && xdotool type --delay 20 "$priority"
    [ -z "$priority" ] && xdotool key BackSpace
    sleep 0.3
    shot "tools-addon-$priority"
    xdotool key Return
    sleep 0.7
    xdotool key Return
    sleep 0.5
done
[ ! -e "$WORK/kel/plugins/Refused" ] || fail "a refused add-on was written"
# Still the same dialog: the name and the priority mended, OK.
xdotool key Tab ctrl+a
xdotool type --delay 20 "Dtex Pack"
xdotool key shift+Tab ctrl+a
xdotool type --delay 20 "300"
sleep 0.3
shot tools-addon-300
xdotool key Return
sleep 0.7
xdotool key Return
sleep 0.5
[ -f "$WORK/kel/plugins/Dtex Pack" ] || fail "no add-on written"
"$PROGRAM_DIR/kel-tool" info "$WORK/kel/plugins/Dtex Pack" >"$WORK/info" || fail "kel-tool info"
"$PROGRAM_DIR/kel-tool" dtex-list "$WORK/kel/" | cut -f1 | sort >"$WORK/used"
# Each tag of the table: a "tag N" line, then its fields as TAB, field, TAB, value.
awk -F'\t' '$1 != "" { group = "" } $2 == "group" { group = $3 }
    $2 == "tag" && group == "dtex" { print $3 }' "$WORK/info" | sort >"$WORK/packed"
awk -F'\t' '$2 == "group" { print $3 }' "$WORK/info" | sort -u >"$WORK/groups"
[ -s "$WORK/used" ] && diff "$WORK/used" "$WORK/packed" >/dev/null ||
    fail "the add-on holds $(tr '\n' ' ' <"$WORK/packed"), the maps use $(tr '\n' ' ' <"$WORK/used")"
[ "$(cat "$WORK/groups")" = dtex ] || fail "the add-on holds other groups: $(cat "$WORK/groups")"

tools_item 161
DIALOG=$(wait_window "Choose a folder") || fail "no folder chooser"
sleep 0.5
xdotool windowfocus --sync "$DIALOG"
shot tools-chooser
xdotool key Return
sleep 1.5
shot tools-converted
xdotool windowfocus --sync "$WIN" 2>/dev/null
xdotool key Return
sleep 0.5
[ "$(xdotool getwindowname "$WIN")" = Kel ] || fail "the title is '$(xdotool getwindowname "$WIN")'"
[ "$(md5sum <"$IMAGES/a.bmp")" = "$USERS_BMP" ] || fail "the user's a.bmp was replaced"
[ "$(compare -metric AE "$IMAGES/sub/b.tiff" "$IMAGES/sub/b.bmp" null: 2>&1)" = 0 ] ||
    fail "b.bmp differs from b.tiff"
[ "$(compare -metric AE "$IMAGES/a.png" "$IMAGES/a 2.bmp" null: 2>&1)" = 0 ] ||
    fail "'a 2.bmp' differs from a.png"

quit_kel "$XCLOSE"
invalid=$'^message\tError\tThe following fields are invalid:  version\tOK$'
[ "$(grep -c "$invalid" "$WORK/trace")" = 4 ] ||
    fail "not four refusals of the priority: $(cat "$WORK/trace")"
grep -q $'^message\tError\tThe following fields are invalid:  name url\tOK$' "$WORK/trace" ||
    fail "the empty name and url were not refused: $(cat "$WORK/trace")"
grep -q $'^message\tSuccess\tThe addon has been written to the plugins folder as \'Dtex Pack\'\tOK$' \
    "$WORK/trace" || fail "no Success box: $(cat "$WORK/trace")"
grep -q $'^message\tOperation complete\t2 files processed' "$WORK/trace" ||
    fail "the count is wrong: $(grep Operation "$WORK/trace")"
echo "1 passed, 0 failed"
