#!/bin/bash
# The real program under a private Xvfb display: it starts with its font, skin and
# interface root, draws its first frame, and the screen shows the skinned desktop with
# a window. The screenshot is kept for people to look at.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
SHOTS=$2
. "$HERE/../e2e/xvfb-session.sh"

WORK=$(mktemp -d)
trap 'stop_display; rm -rf "$WORK"' EXIT
start_display || exit 1
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
mkdir -p "$SHOTS"

KEL_DEMO_WINDOW=1 "$WORK/kel/kel" 2>"$WORK/stderr" &
KEL=$!
WIN=$(wait_window Kel) || { echo "no window"; cat "$WORK/stderr"; exit 1; }
sleep 1.5
SHOT="$SHOTS/ui-desktop.png"
import -window root -crop 1024x768+0+0 "$SHOT" || { echo "no screenshot"; exit 1; }

# Colours through ImageMagick: the demonstration window's title bar (cascaded to 64, 64)
# is the active blue, its client area and the desktop are the light panel.
pixel() { convert "$SHOT" -format "%[fx:int(255*p{$1,$2}.r)] %[fx:int(255*p{$1,$2}.g)] %[fx:int(255*p{$1,$2}.b)]" info:; }
read -r R G B <<<"$(pixel 120 78)"
[ "$B" -gt $((R + 40)) ] || { echo "title bar not blue: $R $G $B"; exit 1; }
read -r R G B <<<"$(pixel 300 300)"
[ "$R" -gt 180 ] && [ "$G" -gt 180 ] || { echo "client not the light panel: $R $G $B"; exit 1; }
read -r R G B <<<"$(pixel 900 700)"
[ "$R" -gt 180 ] || { echo "desktop not the light panel: $R $G $B"; exit 1; }
# Text was drawn: the title bar holds near-white pixels.
WHITE=$(convert "$SHOT" -crop 200x16+70+70 -threshold 85% -format "%[fx:int(mean*w*h)]" info:)
[ "$WHITE" -gt 20 ] || { echo "no title text ($WHITE light pixels)"; exit 1; }

kill -0 $KEL || { echo "the program ended by itself"; cat "$WORK/stderr"; exit 1; }
kill $KEL
wait $KEL 2>/dev/null
echo "1 passed, 0 failed"
