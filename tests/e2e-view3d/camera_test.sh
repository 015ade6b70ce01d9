#!/bin/bash
# The 3D views' camera by the mouse in the real program under Xvfb:
# - the geometry viewer: a left drag on the view turns the model and the window stays where
#   it was; a middle drag and the wheel change the picture; Home gives back the first
#   picture pixel for pixel; a drag on the title bar still moves the window;
# - the detail map editor: a right drag turns the terrain and paints nothing, the wheel
#   zooms, Home gives back the first picture pixel for pixel; a right click without a drag
#   still opens the context menu, whose "Reset View" gives it back too;
# - F10: each view's picture lies inside the rectangle its window is shown in (the test
#   trace's "overview" lines), and the rest of the screen has none of it.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

GROUND="rgb(46,51,61)" # the geometry viewer's background
SKY="rgb(82,107,140)"  # the detail map editor's

# The bounding box (W H X Y) of the pixels of one colour in a screenshot.
box_of() {
    convert "$WORK/$1.png" -fill black +opaque "$2" -trim -format "%w %h %X %Y" info: | tr -d +
}
# Pixels that differ between two screenshots within a box (W H X Y).
differing() {
    compare -metric AE -extract "$3x$4+$5+$6" "$WORK/$1.png" "$WORK/$2.png" null: 2>&1
}
# shot_at NAME X Y: the pointer moved off the spot and back (so that what follows the
# pointer is drawn for it anew), then a screenshot.
shot_at() {
    xdotool mousemove $(($2 + 5)) $(($3 + 5))
    sleep 0.3
    xdotool mousemove "$2" "$3"
    sleep 0.7
    shot "$1"
}
# drag BUTTON X0 Y0 X1 Y1: a press, two moves and the release.
drag() {
    xdotool mousemove "$2" "$3" mousedown "$1"
    sleep 0.2
    xdotool mousemove $((($2 + $4) / 2)) $((($3 + $5) / 2))
    sleep 0.2
    xdotool mousemove "$4" "$5"
    sleep 0.2
    xdotool mouseup "$1"
    sleep 0.5
}
# open_alone TAG: the program with that tag's editor open (and the browser behind it).
open_alone() {
    : >"$KEL_TEST_TRACE"
    KEL_OPEN_TAGS="$1" start_kel
    wait_first_frame
    wait_trace "$2"
    sleep 1.5
}

e2e_begin 1920x1200x24
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"
export KEL_TEST_TRACE="$WORK/trace"

# ---- The geometry viewer ----
open_alone geom/pyra $'window-opened\tsample pyramid'
# The view: the background fills the 400 x 400 client; the pointer rests off it.
REST_X=1000
REST_Y=700
shot_at geom-first $REST_X $REST_Y
read -r VW VH VX VY < <(box_of geom-first "$GROUND")
[ "$VW" -ge 395 ] && [ "$VH" -ge 390 ] || fail "no geometry view (${VW}x${VH})"
CX=$((VX + VW / 2))
CY=$((VY + VH / 2))
# A left drag on the view turns the model; the window (and so its view) stays put.
drag 1 $CX $CY $((CX + 80)) $((CY + 30))
shot_at geom-orbited $REST_X $REST_Y
[ "$(box_of geom-orbited "$GROUND")" = "$VW $VH $VX $VY" ] ||
    fail "the window moved: its view is at $(box_of geom-orbited "$GROUND"), was $VW $VH $VX $VY"
[ "$(differing geom-first geom-orbited $VW $VH $VX $VY)" -gt 1000 ] ||
    fail "a left drag did not turn the model"
# Home: the first picture, pixel for pixel.
xdotool key Home
shot_at geom-home $REST_X $REST_Y
[ "$(differing geom-first geom-home $VW $VH $VX $VY)" = 0 ] ||
    fail "Home did not give back the first picture"
# The wheel zooms in (the model grows: fewer background pixels), Home again.
xdotool mousemove $CX $CY click 4 click 4
shot_at geom-zoomed $REST_X $REST_Y
BEFORE=$(convert "$WORK/geom-first.png" -crop "${VW}x${VH}+$VX+$VY" -fill black +opaque "$GROUND" \
    -format "%[fx:int(mean*w*h/3+0.5)]" info:)
AFTER=$(convert "$WORK/geom-zoomed.png" -crop "${VW}x${VH}+$VX+$VY" -fill black +opaque "$GROUND" \
    -format "%[fx:int(mean*w*h/3+0.5)]" info:)
[ "$AFTER" -lt $((BEFORE * 9 / 10)) ] || fail "the wheel did not zoom in ($BEFORE, $AFTER background)"
xdotool key Home
# A middle drag pans; Home again.
drag 2 $CX $CY $((CX - 60)) $((CY + 40))
shot_at geom-panned $REST_X $REST_Y
[ "$(differing geom-first geom-panned $VW $VH $VX $VY)" -gt 1000 ] ||
    fail "a middle drag did not pan"
xdotool key Home
shot_at geom-home2 $REST_X $REST_Y
[ "$(differing geom-first geom-home2 $VW $VH $VX $VY)" = 0 ] ||
    fail "Home did not give back the first picture after the wheel and a pan"
# The title bar still moves the window.
drag 1 $((VX + 60)) $((VY - 10)) $((VX + 160)) $((VY + 30))
shot_at geom-moved $REST_X $REST_Y
read -r MW MH MX MY < <(box_of geom-moved "$GROUND")
[ "$MX" = $((VX + 100)) ] && [ "$MY" = $((VY + 40)) ] ||
    fail "the title bar did not move the window (view at $MX, $MY, was $VX, $VY)"
quit_kel "$XCLOSE"

# ---- The detail map editor ----
open_alone mesh/hill $'window-opened\tsample hills'
shot_at mesh-first $REST_X $REST_Y
read -r SW SH SX SY < <(box_of mesh-first "$SKY")
[ "$SW" -gt 300 ] && [ "$SH" -gt 200 ] || fail "no terrain view (${SW}x${SH})"
# The pointer's spot for every picture: over the terrain, low in the view; the brush
# outline and its position in the information text follow it.
PX=$((SX + SW / 2))
PY=$((SY + SH * 85 / 100))
shot_at mesh-first $PX $PY
DMAP="$WORK/kel/local/detail maps/sample hills"
cp "$DMAP" "$WORK/dmap-before"
# A right drag turns the terrain, and opens no menu (one would take the Home below).
drag 3 $PX $PY $((PX + 90)) $((PY - 20))
shot_at mesh-orbited $PX $PY
[ "$(differing mesh-first mesh-orbited $SW $SH $SX $SY)" -gt 5000 ] ||
    fail "a right drag did not turn the terrain"
xdotool key Home
shot_at mesh-home $PX $PY
[ "$(differing mesh-first mesh-home $SW $SH $SX $SY)" = 0 ] ||
    fail "Home did not give back the first picture of the terrain"
# The wheel zooms towards the ground under the pointer.
xdotool mousemove $PX $PY click 4 click 4
shot_at mesh-zoomed $PX $PY
[ "$(differing mesh-first mesh-zoomed $SW $SH $SX $SY)" -gt 5000 ] ||
    fail "the wheel did not zoom the terrain"
xdotool key Home
shot_at mesh-home2 $PX $PY
[ "$(differing mesh-first mesh-home2 $SW $SH $SX $SY)" = 0 ] ||
    fail "Home did not give back the first picture after the wheel"
# A right click without a drag opens the context menu; its last item is "Reset View".
drag 3 $PX $PY $((PX - 70)) $((PY - 30))
shot_at mesh-dragged $PX $PY
xdotool click 3
sleep 1
shot mesh-menu
# The menu opens right of the pointer, above it (it is too tall to open below).
[ "$(differing mesh-dragged mesh-menu 150 300 $PX $((PY - 300)))" -gt 5000 ] ||
    fail "a right click opened no menu"
# Off the menu, Up goes to its last item.
xdotool mousemove $((PX - 20)) $((PY - 20))
sleep 0.3
xdotool key Up Return
shot_at mesh-reset $PX $PY
[ "$(differing mesh-first mesh-reset $SW $SH $SX $SY)" = 0 ] ||
    fail "Reset View did not give back the first picture of the terrain"
# Nothing was painted: Control+S finds nothing to save, the tag is as it was.
xdotool key ctrl+s
sleep 0.5
cmp -s "$DMAP" "$WORK/dmap-before" || fail "moving the camera changed the detail map"
quit_kel "$XCLOSE"

# ---- F10: each 3D picture inside its shrunken window ----
open_alone mesh/hill,geom/pyra $'window-opened\tsample pyramid'
xdotool mousemove $REST_X $REST_Y
xdotool key F10
wait_trace_part $'overview\tsample pyramid'
sleep 1.5
shot overview
for window in "sample pyramid:$GROUND" "sample hills:$SKY"; do
    title=${window%%:*}
    colour=${window#*:}
    read -r L T R B < <(grep -P "^overview\t$title\t" "$KEL_TEST_TRACE" | tail -1 | cut -f3-)
    [ -n "${B:-}" ] || fail "no overview rectangle for $title"
    read -r W H X Y < <(box_of overview "$colour")
    [ "$W" -gt 100 ] && [ "$H" -gt 100 ] || fail "$title: no view in the overview (${W}x$H)"
    [ "$X" -ge "$L" ] && [ "$Y" -ge "$T" ] && [ $((X + W)) -le "$R" ] && [ $((Y + H)) -le "$B" ] ||
        fail "$title: its view (${W}x$H at $X, $Y) is not inside its window ($L $T $R $B)"
done
xdotool key F10
sleep 1
quit_kel "$XCLOSE"
echo "1 passed, 0 failed"
