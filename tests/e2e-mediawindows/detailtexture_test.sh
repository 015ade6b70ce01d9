#!/bin/bash
# The real program under Xvfb: "New Detail Texture From Image File" with PNG files written
# by ImageMagick and chosen in GTK's open dialog. A 256 by 128 image makes a local tag that
# kel-tool dtex-decode gives back pixel for pixel; a 100 by 100 image is refused with the
# messages and writes nothing; a cancelled dialog writes nothing. Then Copy in one
# detail texture window, Paste in another and Control+S: the second tag decodes to the
# first's image; "Mean Center rgb" from the context menu gives channel means of 128 +- 1.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

e2e_begin
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
IMAGES="$WORK/images"
mkdir -p "$IMAGES"
printf 'ShowSplash 0\nLastImageOpenPath "%s/"\n' "$IMAGES" >"$WORK/kel/res/prefs.txt"
convert -size 256x128 gradient:red-blue -fx 'u*0.9+0.05*i/w' -depth 8 "PNG24:$IMAGES/wide.png" ||
    fail "ImageMagick cannot write the image"
convert -size 100x100 xc:orange -depth 8 "PNG24:$IMAGES/odd.png"
convert -size 64x64 plasma:fractal -seed 7 -depth 8 "PNG24:$IMAGES/small.png"
TEXTURES="$WORK/kel/local/detail textures"
decoded() { # decoded NAME OUT.png
    "$PROGRAM_DIR/kel-tool" dtex-decode "$TEXTURES/$1" "$2" || fail "dtex-decode '$1'"
}
same_pixels() { # same_pixels A B: no pixel differs
    [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]
}

export KEL_TEST_TRACE="$WORK/trace"
start_kel
wait_first_frame

# new_texture NAME FILE|- : File > "New Detail Texture From Image File", the name, then
# the file typed into GTK's open dialog ("-" cancels it).
new_texture() {
    xdotool mousemove 16 10 click 1
    sleep 0.5
    # The File menu's second item (after "New Collection").
    xdotool mousemove 100 57 click 1
    sleep 0.7
    xdotool type --delay 30 "$1"
    xdotool key Return
    DIALOG=$(wait_window "Import Detail Texture") || fail "no open dialog for '$1'"
    sleep 0.5
    xdotool windowfocus --sync "$DIALOG"
    if [ "$2" = - ]; then
        xdotool key Escape
    else
        xdotool key ctrl+l
        sleep 0.3
        xdotool type --delay 20 "$IMAGES/$2"
        sleep 0.3
        xdotool key Return
    fi
    sleep 1
    xdotool windowfocus --sync "$WIN" 2>/dev/null
}

new_texture "tex wide" wide.png
shot dtex-wide
[ -f "$TEXTURES/tex wide" ] || fail "no tag 'tex wide' written"
decoded "tex wide" "$WORK/wide-decoded.png"
same_pixels "$IMAGES/wide.png" "$WORK/wide-decoded.png" || fail "'tex wide' differs from the PNG"

new_texture "tex odd" odd.png
shot dtex-odd
# One box: that nothing was created, and why; Enter answers it.
wait_trace_part $'message\tFailed\tDetail texture could not be created.'
xdotool key Return
sleep 0.5
[ ! -e "$TEXTURES/tex odd" ] || fail "a refused image wrote a tag"

new_texture "tex cancelled" -
[ ! -e "$TEXTURES/tex cancelled" ] || fail "a cancelled dialog wrote a tag"

new_texture "tex small" small.png
shot dtex-small
[ -f "$TEXTURES/tex small" ] || fail "no tag 'tex small' written"
# Copy in "tex small" (it has the keyboard), then paste into "tex wide" and save it. The
# first editor window opens at the first cascade position; this point lies on its image
# and outside the later windows.
WIDE_X=250
WIDE_Y=230
xdotool key ctrl+c
sleep 0.5
xdotool mousemove $WIDE_X $WIDE_Y click 1
sleep 0.5
xdotool key ctrl+v
sleep 0.5
xdotool key ctrl+s
sleep 0.7
shot dtex-pasted
decoded "tex wide" "$WORK/pasted.png"
same_pixels "$IMAGES/small.png" "$WORK/pasted.png" || fail "the pasted texture differs from the copied one"

# "Mean Center rgb" from the context menu of "tex wide" (now 64 by 64, at the same
# place), then Control+S. The menu opens at the pointer, one item every 20 pixels.
xdotool mousemove 165 215 click 3
sleep 0.5
xdotool mousemove_relative 40 113
sleep 0.3
shot dtex-menu
xdotool click 1
sleep 0.5
xdotool key ctrl+s
sleep 0.7
decoded "tex wide" "$WORK/centred.png"
for channel in r g b; do
    mean=$(convert "$WORK/centred.png" -format "%[fx:mean.$channel*255]" info:)
    awk -v m="$mean" 'BEGIN { exit !(m >= 127 && m <= 129) }' ||
        fail "channel $channel mean $mean after Mean Center rgb"
done

quit_kel "$XCLOSE"
# The refused image: one box that says what failed and why, naming the file.
grep -qxF $'message\tFailed\tDetail texture could not be created.\\nThe texture must have dimensions that are powers of two.\\n\'odd.png\': the image is 100 x 100 pixels.\tOK' "$WORK/trace" ||
    fail "no Failed message with the reason: $(cat "$WORK/trace")"
[ "$(grep -c $'^message\tError' "$WORK/trace")" = 0 ] || fail "a second box for the refused image"
[ "$(grep -c $'^message\tFailed' "$WORK/trace")" = 1 ] || fail "the cancelled dialog said something"
echo "1 passed, 0 failed"
