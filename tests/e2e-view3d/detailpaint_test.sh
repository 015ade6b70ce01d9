#!/bin/bash
# Painting the sample mesh's detail map in the real program under Xvfb, each result read
# back from the saved tag by kel-tool dmap-info (its vertex and triangle counts per entry)
# or compared byte for byte:
# - a stroke changes the counts; Control+Z then Control+S gives back the original bytes;
# - with entries 1 and 2 protected (Shift-click on their rows) a stroke changes nothing,
#   unless Shift was held when it started;
# - an Alt-click fill and a stroke change the map; two Control+Z give back the original;
# - with no detail map tag in the game folder, "New Detail Map (Blank)" and Control+S make
#   a new tag named after the landscape collection.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

SKY="srgb(82,107,140)"
SAVED=$'saved\tsample hills'

# The counts per entry of the saved detail map: "entry vertices triangles" lines.
counts() {
    "$PROGRAM_DIR/kel-tool" dmap-info "$1" | awk 'NR > 4 { print $1, $5, $6 }'
}
# The vertices of one entry in the saved detail map.
vertices_of() {
    counts "$1" | awk -v e="$2" '$1 == e { print $2 }'
}
pixel() {
    convert "$WORK/$1.png" -format "%[pixel:p{$2,$3}]" info:
}
# Opens "sample hills" from the browser (which has the keyboard): Home, then DOWNS rows
# down to the Meshes group, open it, its first row.
open_hills() {
    xdotool key Home
    sleep 0.3
    for _ in $(seq "$1"); do xdotool key Down; done
    sleep 0.3
    xdotool key Right
    sleep 0.3
    xdotool key Down Return
    wait_trace_count $'window-opened\tsample hills' "$2"
    sleep 1
    shot "paint-opened-$2"
    # The view: where the sky shows (the palette list at its right).
    read -r MW MH MX MY < <(convert "$WORK/paint-opened-$2.png" -fill black +opaque "$SKY" -trim \
        -format "%w %h %X %Y" info: | tr -d +)
    [ "$MW" -gt 300 ] && [ "$MH" -gt 200 ] || fail "no terrain view (${MW}x${MH})"
    # A stroke across the terrain, low in the view (the camera looks down on the mesh from
    # its corner), and a point there for the fill.
    SY=$((MY + MH * 85 / 100))
    SX0=$((MX + MW * 45 / 100))
    SX1=$((MX + MW * 85 / 100))
    FX=$((MX + MW * 65 / 100))
    FY=$((MY + MH * 92 / 100))
    for point in "$SX0 $SY" "$SX1 $SY" "$FX $FY"; do
        # shellcheck disable=SC2086
        [ "$(pixel "paint-opened-$2" $point)" != "$SKY" ] || fail "no terrain at $point"
    done
}
# stroke [shift]: a press, moves along the line in a few steps and the release; with
# "shift", Shift is held at the press only.
stroke() {
    xdotool mousemove $SX0 $SY
    [ "${1:-}" = shift ] && xdotool keydown shift
    xdotool mousedown 1
    [ "${1:-}" = shift ] && xdotool keyup shift
    for step in 1 2 3 4; do
        xdotool mousemove $((SX0 + (SX1 - SX0) * step / 4)) $SY
    done
    xdotool mouseup 1
}
# Shift-click on a row of the palette list (rows of 16 pixels from the view's top).
shift_click_row() {
    xdotool mousemove $((MX + MW + 60)) $((MY + 7 + 16 * $1)) keydown shift click 1 keyup shift
}
SAVES=0
save() {
    xdotool key ctrl+s
    SAVES=$((SAVES + 1))
    wait_trace_count "$SAVED" $SAVES
}

e2e_begin 1920x1200x24
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"
export KEL_TEST_TRACE="$WORK/trace"
DMAP="$WORK/kel/local/detail maps/sample hills"
cp "$DMAP" "$WORK/original"
counts "$WORK/original" >"$WORK/original.counts"
[ "$(vertices_of "$WORK/original" 0)" = 0 ] || fail "the sample map already has entry 0"

start_kel
wait_first_frame
# The browser's combined view: Collections, Detail Maps, Detail Textures, Dialog String
# Lists, Geometries, Meshes.
open_hills 5 1

# A stroke paints entry 0 (the current entry when the window opens).
stroke
save
counts "$DMAP" >"$WORK/stroke.counts"
cmp -s "$WORK/original.counts" "$WORK/stroke.counts" && fail "the stroke changed no count"
PAINTED=$(vertices_of "$DMAP" 0)
[ "$PAINTED" -gt 3 ] || fail "the stroke painted $PAINTED vertices"
shot paint-stroke
# Undone and saved: the very bytes of the original.
xdotool key ctrl+z
save
cmp "$WORK/original" "$DMAP" >/dev/null || fail "undo and save did not give back the original bytes"

# Entries 1 and 2 (every vertex of the sample) protected: a stroke changes nothing.
shift_click_row 1
shift_click_row 2
shot paint-protected
stroke
save
counts "$DMAP" >"$WORK/protected.counts"
diff "$WORK/original.counts" "$WORK/protected.counts" >/dev/null ||
    fail "a stroke painted over protected entries: $(cat "$WORK/protected.counts")"
# Started with Shift, it paints over them.
stroke shift
save
[ "$(vertices_of "$DMAP" 0)" -gt 3 ] || fail "a stroke started with Shift painted nothing"
xdotool key ctrl+z
shift_click_row 1
shift_click_row 2

# An Alt-click fill and a stroke, then both undone.
xdotool mousemove $FX $FY keydown alt click 1 keyup alt
stroke
save
FILLED=$(vertices_of "$DMAP" 0)
[ "$FILLED" -gt "$PAINTED" ] || fail "the fill painted no more than a stroke ($FILLED, $PAINTED)"
shot paint-filled
xdotool key ctrl+z ctrl+z
save
cmp "$WORK/original" "$DMAP" >/dev/null || fail "two undos did not give back the original map"
quit_kel "$XCLOSE"

# ---- Without a detail map tag ----
# The sample archive holds a copy of every local tag, the detail map too: it goes as well.
rm "$DMAP" "$WORK/kel/tags/sample media"
: >"$KEL_TEST_TRACE"
start_kel
wait_first_frame
# No detail maps in the game folder: the Meshes group comes one row earlier.
open_hills 4 1
# The context menu, opened near the view's top so that it opens at the pointer, items of
# 20 pixels: "Switch Tool", a separator, "New Detail Map (From Terrain)", "New Detail Map
# (Blank)".
xdotool mousemove $((MX + 40)) $((MY + 20)) click 3
sleep 0.5
xdotool mousemove_relative 40 56
sleep 0.3
shot paint-menu
xdotool click 1
SAVES=0
save
MADE="$WORK/kel/local/detail maps/hills landscape"
[ -f "$MADE" ] || fail "no detail map named after the landscape: $(ls "$WORK/kel/local/detail maps")"
[ "$(vertices_of "$MADE" 0)" = 4096 ] || fail "the new map is not blank: $(counts "$MADE")"
"$PROGRAM_DIR/kel-tool" dmap-info "$MADE" | grep -qx 'size: 64 x 64' || fail "the new map's size"
quit_kel "$XCLOSE"
echo "1 passed, 0 failed"
