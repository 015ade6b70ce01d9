#!/bin/bash
# The interface scale in the real program under Xvfb on a 3840 x 2160 screen: with
# KEL_SCALE=2 the menu bar, the title bars and the rows are twice as tall as with
# KEL_SCALE=1, measured in the screenshots, and the title bar's buttons (skin only) are the
# scale-1 pixels enlarged by 2 with nearest filtering, pixel for pixel. Then Window >
# Interface Scale > 1x with a changed text editor open at 2: the editor keeps its place and its
# unsaved text, which the "Save?" question at quit then saves; the choice is stored.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"
SHOTS=${KEL_SCREENSHOT_DIR:-}

e2e_begin 3840x2160x24
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
PREFS="$WORK/kel/res/prefs.txt"

# runs IMAGE X Y0 Y1 FX: "start length" of each run of rows in column X (from Y0 to Y1)
# where the ImageMagick expression FX holds.
runs() {
    convert "$1" -crop 1x$(($4 - $3))+$2+$3 +repage -fx "$5" -depth 8 txt:- |
        awk -F'[,:]' -v y0="$3" 'NR > 1 {
            on = ($0 ~ /#FFFFFF|white/); y = $2 + y0
            if (on && !was) start = y
            if (!on && was) print start, y - start
            was = on
        } END { if (was) print start, y + 1 - start }'
}
first_run() { runs "$@" | head -1; }
# The last column of row Y (from X0 to X1) where FX holds.
last_column() {
    convert "$1" -crop $(($4 - $3))x1+$3+$2 +repage -fx "$5" -depth 8 txt:- |
        awk -F'[,:]' -v x0="$3" 'NR > 1 && /#FFFFFF|white/ { x = $1 + x0 } END { print x }'
}
first_column() {
    convert "$1" -crop $(($4 - $3))x1+$3+$2 +repage -fx "$5" -depth 8 txt:- |
        awk -F'[,:]' -v x0="$3" 'NR > 1 && /#FFFFFF|white/ { print $1 + x0; exit }'
}
BLUE="(b-r)>0.2 && b>0.4"
LIGHT="r>0.8 && g>0.8 && b>0.8"
SELECTED="abs(r-0.435)<0.01 && abs(g-0.439)<0.01 && abs(b-0.455)<0.01"

# measure S: the screenshot at scale S as $WORK/scale-S.png; sets BAR, TITLE_TOP, TITLE,
# ROW (device pixels).
measure() {
    local s=$1 img="$WORK/scale-$1.png"
    printf 'ShowSplash 0\n' >"$PREFS"
    KEL_SCALE=$s start_kel
    wait_first_frame
    sleep 0.5
    shot "scale-$s"
    # The menu bar's light fill from the top, right of its titles.
    read -r _ BAR <<<"$(first_run "$img" $((600 * s)) 0 $((60 * s)) "$LIGHT")"
    # The archive browser's title bar (the active blue) and the selected row of its list
    # ("combined", grey).
    read -r TITLE_TOP TITLE <<<"$(first_run "$img" $((800 * s)) 0 $((400 * s)) "$BLUE")"
    read -r _ ROW <<<"$(first_run "$img" $((200 * s)) $((TITLE_TOP + TITLE)) $((700 * s)) "$SELECTED")"
    [ -n "$BAR" ] && [ -n "$TITLE" ] && [ -n "$ROW" ] ||
        fail "scale $s: no menu bar, title bar or selected row found ($BAR, $TITLE, $ROW)"
    echo "scale $s: menu bar $BAR, title bar $TITLE at $TITLE_TOP, row $ROW"
}

measure 1
BAR1=$BAR TITLE1=$TITLE TOP1=$TITLE_TOP ROW1=$ROW
# The title bar's right end: the buttons are the last 72 pixels of it.
RIGHT1=$(last_column "$WORK/scale-1.png" $((TOP1 + TITLE1 / 2)) 0 1100 "$BLUE")
quit_kel "$XCLOSE" 10

measure 2
[ "$BAR" -eq $((2 * BAR1)) ] || fail "menu bar $BAR at scale 2, $BAR1 at scale 1"
[ "$TITLE" -eq $((2 * TITLE1)) ] || fail "title bar $TITLE at scale 2, $TITLE1 at scale 1"
[ "$TITLE_TOP" -eq $((2 * TOP1)) ] || fail "title bar at $TITLE_TOP at scale 2, $TOP1 at scale 1"
[ "$ROW" -eq $((2 * ROW1)) ] || fail "row $ROW at scale 2, $ROW1 at scale 1"
convert "$WORK/scale-1.png" -crop 72x${TITLE1}+$((RIGHT1 - 70))+$TOP1 +repage -sample 200% \
    "$WORK/buttons-1x2.png"
convert "$WORK/scale-2.png" -crop 144x${TITLE}+$((2 * (RIGHT1 - 70)))+$TITLE_TOP +repage \
    "$WORK/buttons-2.png"
DIFFERENT=$(compare -metric AE "$WORK/buttons-1x2.png" "$WORK/buttons-2.png" null: 2>&1)
[ "$DIFFERENT" = 0 ] || fail "the title bar's buttons at scale 2 differ from scale 1 enlarged in $DIFFERENT pixels"
[ -n "$SHOTS" ] && cp "$WORK/buttons-1x2.png" "$WORK/buttons-2.png" "$SHOTS/"

# The collection editor at scale 2.
open_sample_warrior
sleep 2
shot scale-2-collection
quit_kel "$XCLOSE" 10

# A live change with a changed text editor open: from 2 (a program window of 2048 x 1536
# pixels) to 1.
printf 'ShowSplash 0\nInterfaceScale "2"\n' >"$PREFS"
export KEL_TEST_TRACE="$WORK/trace"
KEL_OPEN_TAGS=text/intr start_kel
wait_first_frame
wait_trace $'window-opened\tintroduction'
xdotool type --delay 40 "Scaled. "
sleep 0.5
shot live-2
# The editor is the front window: the first active title bar from the top.
read -r EDITOR_TOP EDITOR_TITLE <<<"$(first_run "$WORK/live-2.png" 600 0 1400 "$BLUE")"
[ -n "$EDITOR_TITLE" ] || fail "no text editor at scale 2"
# Window > Interface Scale > 1x: the second item of Window, its submenu's second item.
xdotool mousemove 190 22 click 1
sleep 0.7
xdotool key Down Down Right
sleep 0.5
shot live-menu
xdotool key Down Return
sleep 1.5
shot live-1
grep -q '^InterfaceScale "1"$' "$PREFS" || fail "the choice was not stored: $(cat "$PREFS")"
read -r TOP1 TITLE1 <<<"$(first_run "$WORK/live-1.png" 600 0 1400 "$BLUE")"
[ "$((2 * TITLE1))" = "$EDITOR_TITLE" ] ||
    fail "the editor's title bar is $TITLE1 pixels after the change, $EDITOR_TITLE before"
# Within a few pixels: the frame is placed in whole units, and its border (outside the
# blue) halves.
near() { [ $(($1 - $2)) -le 8 ] && [ $(($2 - $1)) -le 8 ]; }
near "$TOP1" "$EDITOR_TOP" || fail "the editor moved from $EDITOR_TOP to $TOP1"
# Its left end stays too (its size in units stays, so it shrinks towards it).
LEFT2=$(first_column "$WORK/live-2.png" $((EDITOR_TOP + 8)) 0 2000 "$BLUE")
LEFT1=$(first_column "$WORK/live-1.png" $((TOP1 + 4)) 0 2000 "$BLUE")
near "$LEFT1" "$LEFT2" || fail "the editor moved from x $LEFT2 to $LEFT1"
"$XCLOSE" "$WIN"
sleep 0.7
xdotool key Return
sleep 0.7
wait_trace $'message\tSave?\tDo you wish to save your changes to \'introduction\'?\tSave\tDiscard\tCancel'
xdotool key Return
wait_exit || fail "the program did not end after the quit"
wait $KEL
KEL=
head -c 72 "$WORK/kel/local/text/introduction" | tail -c 8 | grep -q '^Scaled. $' ||
    fail "the unsaved text was lost: $(head -c 100 "$WORK/kel/local/text/introduction" | od -c | head -3)"
echo "1 passed, 0 failed"
