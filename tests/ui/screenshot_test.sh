#!/bin/bash
# The real program under a private Xvfb display: it starts with its font, skin and
# interface root, draws its first frame, and the screen shows the skinned desktop with
# the archive browser, which a drag by its title bar moves. The screenshots are kept for
# people to look at (the controls drawn one by one are in ui_controls_showcase's).
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
SHOTS=$2
. "$HERE/../support/e2e.sh"

e2e_begin
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
mkdir -p "$SHOTS"
# Not the first start: no splash dims the desktop.
echo "ShowSplash 0" >"$WORK/kel/res/prefs.txt"

start_kel
sleep 1.5
SHOT="$SHOTS/ui-desktop.png"
import -window root -crop 1024x768+0+0 "$SHOT" || { echo "no screenshot"; exit 1; }

# Colours through ImageMagick: a window's active title bar (the skin's blue), the light
# panel of the desktop and windows, and light title text on the blue.
count() { convert "$SHOT" -sample 50% -fx "$1" -format "%[fx:int(mean*w*h)]" info:; }
BLUE=$(count "(b-r)>0.2 && b>0.4")
[ "$BLUE" -gt 750 ] || { echo "no active title bar ($BLUE blue pixels)"; exit 1; }
PANEL=$(count "r>0.8 && g>0.8 && b>0.8 && r<0.97")
[ "$PANEL" -gt 20000 ] || { echo "no light panel ($PANEL pixels)"; exit 1; }
read -r R G B <<<"$(convert "$SHOT" -format "%[fx:int(255*p{10,740}.r)] %[fx:int(255*p{10,740}.g)] %[fx:int(255*p{10,740}.b)]" info:)"
[ "$R" -gt 180 ] || { echo "desktop corner not the light panel: $R $G $B"; exit 1; }

# Input through the platform callbacks: drag the archive browser by its title bar (the
# window is cascaded to 64, 64 of layer 0, below the menu bar) and look again.
blue_at() {
    read -r R G B <<<"$(convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info:)"
    [ "$B" -gt $((R + 40)) ]
}
TITLE_Y=""
for y in $(seq 80 2 130); do
    read -r R G B <<<"$(convert "$SHOT" -format "%[fx:int(255*p{100,$y}.r)] %[fx:int(255*p{100,$y}.g)] %[fx:int(255*p{100,$y}.b)]" info:)"
    # The browser's title bar: blue when active, grey-blue when not.
    if [ "$B" -gt $((R + 10)) ] && [ "$R" -lt 190 ]; then TITLE_Y=$y; break; fi
done
[ -n "$TITLE_Y" ] || { echo "the archive browser's title bar not found"; exit 1; }
xdotool mousemove 100 $((TITLE_Y + 4)) mousedown 1 sleep 0.3 mousemove 200 $((TITLE_Y + 54)) sleep 0.3 mousemove 300 $((TITLE_Y + 104)) sleep 0.3 mouseup 1
sleep 1
MOVED="$SHOTS/ui-desktop-moved.png"
import -window root -crop 1024x768+0+0 "$MOVED"
blue_at "$MOVED" 300 $((TITLE_Y + 104)) || { echo "the dragged window's active title is not under the pointer"; exit 1; }
blue_at "$MOVED" 100 $((TITLE_Y + 4)) && { echo "the window did not leave its place"; exit 1; }

kill -0 $KEL || fail "the program ended by itself"
echo "1 passed, 0 failed"
