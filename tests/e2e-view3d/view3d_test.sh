#!/bin/bash
# The 3D windows in the real program under Xvfb. The sample geometry opens textured with
# its count text; rotating it with its rotate button and choosing "Reset View" gives back
# the very first picture; "Export LWO..." writes the files kel-tool export-geometry writes,
# byte for byte. The sample mesh opens; F1, F2, F3 and the backquote key each change the
# picture; holding W moves the view and the program is idle again afterwards; with the
# keyboard in another window, W moves nothing.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

# The bounding box (WxH+X+Y) of the pixels of one colour in a screenshot.
box_of() {
    convert "$WORK/$1.png" -fill black +opaque "$2" -trim -format "%w %h %X %Y" info: | tr -d +
}
# Pixels that differ between two screenshots, within a box (W H X Y) when given.
differing() {
    if [ $# -gt 2 ]; then
        compare -metric AE -extract "$3x$4+$5+$6" "$WORK/$1.png" "$WORK/$2.png" null: 2>&1
    else
        compare -metric AE "$WORK/$1.png" "$WORK/$2.png" null: 2>&1
    fi
}
# CPU time (user + system, in clock ticks) the program has used.
cpu_ticks() {
    awk '{print $14 + $15}' /proc/$KEL/stat
}

e2e_begin 1920x1200x24
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
mkdir -p "$WORK/exported" "$WORK/expected"
# The folder chooser starts in the folder of the last model export.
printf 'ShowSplash 0\nLastModelFolderPath "%s"\n' "$WORK/exported/" >"$WORK/kel/res/prefs.txt"
export KEL_TEST_TRACE="$WORK/trace"
start_kel
wait_first_frame

# ---- The geometry viewer ----
# The browser's combined view lists its groups: Collections, Detail Maps, Dialog String
# Lists, Geometries, Meshes, ...; the geometries hold the sample pyramid.
xdotool key Home Down Down Down Return Down
sleep 0.3
xdotool key Return
sleep 1
grep -q $'^window-opened\tsample pyramid$' "$WORK/trace" || fail "the geometry viewer did not open"
shot view3d-geometry
# Its view: the background colour (46, 51, 61) fills the 400 x 400 client.
read -r VW VH VX VY < <(box_of view3d-geometry "rgb(46,51,61)")
[ "$VW" -ge 395 ] && [ "$VW" -le 400 ] && [ "$VH" -ge 390 ] && [ "$VH" -le 400 ] ||
    fail "the view is ${VW}x${VH}, not 400 x 400"
# Textured: the pyramid's texture colours are many, not one flat colour.
COLOURS=$(convert "$WORK/view3d-geometry.png" -crop "200x200+$((VX + 100))+$((VY + 100))" \
    -unique-colors -format "%w" info:)
[ "$COLOURS" -gt 50 ] || fail "the model is not textured ($COLOURS colours)"
# The count text at the top left: white pixels there.
WHITE=$(convert "$WORK/view3d-geometry.png" -crop "150x50+$VX+$VY" -fuzz 25% -fill black \
    +opaque white -fill white -opaque white -format "%[fx:int(mean*w*h+0.5)]" info:)
[ "$WHITE" -gt 40 ] || fail "no count text ($WHITE white pixels)"

# Rotate: the rotate button is 30 pixels from the client's right edge, on its top edge.
RX=$((VX + 400 - 30 + 7))
RY=$((VY + 7))
xdotool mousemove $RX $RY mousedown 1
sleep 0.2
xdotool mousemove $((RX + 20)) $((RY + 10))
sleep 0.2
xdotool mousemove $((RX + 40)) $((RY + 25)) mouseup 1
sleep 0.5
shot view3d-rotated
[ "$(differing view3d-geometry view3d-rotated)" -gt 1000 ] || fail "rotating changed nothing"
# The context menu's first item: "Reset View".
xdotool mousemove $((VX + 200)) $((VY + 300)) click 3
sleep 0.5
shot view3d-menu
xdotool key Down Return
sleep 0.5
xdotool mousemove $((VX + 200)) $((VY + 300))
sleep 0.3
shot view3d-reset
[ "$(differing view3d-geometry view3d-reset)" = 0 ] ||
    fail "Reset View did not give back the first picture"

# "Export LWO...": the second item, then the folder chooser.
xdotool mousemove $((VX + 200)) $((VY + 300)) click 3
sleep 0.5
xdotool key Down Down Return
DIALOG=$(wait_window "Choose a destination folder") || fail "no folder chooser"
sleep 0.5
xdotool windowfocus --sync "$DIALOG"
# GTK's folder chooser may first complete or enter the typed folder; Return again selects
# it.
for _ in 1 2 3 4; do
    xdotool search --onlyvisible --name '^Choose a destination folder$' >/dev/null 2>&1 || break
    xdotool windowfocus --sync "$DIALOG" 2>/dev/null
    xdotool key Return
    sleep 1
done
shot view3d-exported
# The keyboard back to the program's window. The program saw the Return that went down
# in the chooser but not its release, and takes the next Return for a repeat: one Return
# here (the viewer ignores it) lets the key go.
xdotool windowfocus --sync "$WIN"
sleep 0.3
xdotool key Return
sleep 0.3
"$PROGRAM_DIR/kel-tool" export-geometry "$WORK/kel/local/geometries/sample pyramid" \
    "$WORK/expected" --game "$WORK/kel/" >/dev/null || fail "kel-tool export-geometry failed"
[ -f "$WORK/exported/sample pyramid.lwo" ] || fail "nothing was exported: $(ls "$WORK/exported")"
diff -r "$WORK/expected" "$WORK/exported" >"$WORK/export.diff" ||
    fail "the export differs from kel-tool's: $(cat "$WORK/export.diff")"
xdotool key ctrl+w
for _ in $(seq 50); do
    grep -q $'^window-closed\tsample pyramid$' "$WORK/trace" && break
    sleep 0.1
done
grep -q $'^window-closed\tsample pyramid$' "$WORK/trace" || fail "the geometry viewer did not close"
sleep 0.3

# ---- The detail map editor ----
# Back in the browser: below the open Geometries and the pyramid, the meshes: sample hills.
xdotool key Home
sleep 0.3
xdotool key Down Down Down Down Down
sleep 0.3
shot view3d-browser
xdotool key Right
sleep 0.3
xdotool key Down
sleep 0.3
xdotool key Return
sleep 2
grep -q $'^window-opened\tsample hills$' "$WORK/trace" || fail "the detail map editor did not open"
shot view3d-mesh
# The view: where the sky colour (82, 107, 140) shows.
read -r MW MH MX MY < <(box_of view3d-mesh "rgb(82,107,140)")
[ "$MW" -gt 300 ] && [ "$MH" -gt 200 ] || fail "no terrain view (${MW}x${MH})"
for key in F1 F2 F3 grave; do
    xdotool key $key
    sleep 0.5
    shot view3d-mesh-$key
    [ "$(differing view3d-mesh view3d-mesh-$key $MW $MH $MX $MY)" -gt 50 ] ||
        fail "$key changed nothing"
    xdotool key $key
    sleep 0.5
done
shot view3d-mesh-back
[ "$(differing view3d-mesh view3d-mesh-back $MW $MH $MX $MY)" = 0 ] ||
    fail "pressing each key twice did not give back the first picture"

# Holding W flies forward.
xdotool keydown w
sleep 1
xdotool keyup w
sleep 0.5
shot view3d-mesh-moved
[ "$(differing view3d-mesh view3d-mesh-moved $MW $MH $MX $MY)" -gt 5000 ] ||
    fail "holding W did not move the view"
# And then the program rests: well under a tenth of a core over two seconds.
sleep 0.5
BEFORE=$(cpu_ticks)
sleep 2
USED=$(($(cpu_ticks) - BEFORE))
[ "$USED" -lt 20 ] || fail "the program is busy after W was let go ($USED ticks in 2 s)"

# Move the browser to the left, mostly out of the screen, and the editor to the right of
# it, then give the browser the keyboard by a click on what is left of it.
xdotool mousemove 900 106 mousedown 1
sleep 0.2
xdotool mousemove 500 106
sleep 0.2
xdotool mousemove 100 106 mouseup 1
sleep 0.5
TITLE_Y=$((MY - 10))
xdotool mousemove $((MX + 100)) $TITLE_Y mousedown 1
sleep 0.2
xdotool mousemove $((MX + 200)) $TITLE_Y
sleep 0.2
xdotool mousemove $((MX + 320)) $TITLE_Y mouseup 1
sleep 0.7
shot view3d-mesh-aside
read -r AW AH AX AY < <(box_of view3d-mesh-aside "rgb(82,107,140)")
[ "$AX" -gt 250 ] || fail "the editor did not move aside (view at $AX)"
xdotool mousemove 60 500 click 1
sleep 0.5
shot view3d-mesh-unfocused
xdotool keydown w
sleep 1
xdotool keyup w
sleep 0.5
shot view3d-mesh-still
[ "$(differing view3d-mesh-unfocused view3d-mesh-still $AW $AH $AX $AY)" = 0 ] ||
    fail "W moved the view of a window without the keyboard"

quit_kel "$XCLOSE"
echo "1 passed, 0 failed"
