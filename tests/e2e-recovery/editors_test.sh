#!/bin/bash
# Recovery of the collection editor's and the detail map editor's work in the real program
# under Xvfb, against what their saves write: each edit is made first in a copy of the
# game folder and saved there (the reference), then made again in the game folder and the
# program killed once the recovery copy is written. The copy equals the reference byte for
# byte; at the next start "Restore" and Control+S write the same bytes again.
# - the collection editor: the second bitmap of "sample warrior" deleted;
# - the detail map editor: a stroke across "sample hills";
# - the detail texture editor: a 1024 by 1024 image pasted over another (a large texture,
#   whose copy is written on a thread while the program goes on).
# Then SIGTERM (a desktop logging out) with two modified text editors: the program ends
# with status 0, its preferences written, and the next start restores both windows' work.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

e2e_begin 1920x1200x24
export KEL_TEST_TRACE="$WORK/trace"
RECOVERY="$XDG_STATE_HOME/kel/recovery"
SKY="srgb(82,107,140)"

# fresh FOLDER: a program folder with its own copy of the sample game.
fresh() {
    rm -rf "$1"
    make_program_folder "$PROGRAM_DIR" "$1"
    printf 'ShowSplash 0\nRecoverySeconds 1\n' >"$1/res/prefs.txt"
}
# start_in FOLDER: starts that folder's program and waits for its browser.
start_in() {
    : >"$KEL_TEST_TRACE"
    "$1/kel" 2>"$WORK/stderr" &
    KEL=$!
    WIN=$(wait_window Kel) || fail "no window"
    wait_first_frame
    wait_trace $'window-opened\tArchive Browser'
}
kill_hard() {
    kill -9 $KEL
    wait $KEL 2>/dev/null
    KEL=
}
# wait_copy FILE: until a recovery record names a tag file equal to FILE.
wait_copy() {
    for _ in $(seq 300); do
        for record in "$RECOVERY"/*.rec; do
            [ -f "$record" ] || continue
            data="$RECOVERY/$(sed -n 's/^data //p' "$record")"
            [ -f "$data" ] && cmp -s "$data" "$1" && return 0
        done
        sleep 0.05
    done
    fail "no recovery copy equals $1"
}
# restore NAME...: the box lists them; Restore opens each.
restore() {
    wait_trace_part $'message\tRecover Unsaved Work\tKel ended before this work was saved:'
    for name in "$@"; do
        grep $'^message\tRecover Unsaved Work' "$KEL_TEST_TRACE" | grep -qF "\\n'$name', " ||
            fail "the box does not list '$name': $(grep Recover "$KEL_TEST_TRACE")"
    done
    xdotool key Return
    for name in "$@"; do
        wait_trace $'recovery-restored\t'"$name"
    done
    sleep 0.5
}
save_as() {
    xdotool key ctrl+s
    wait_trace $'saved\t'"$1"
}

# The second bitmap of "sample warrior", deleted (see tests/e2e-bitmaps/undo_test.sh).
delete_bitmap() {
    open_sample_warrior
    wait_trace $'window-opened\tsample warrior'
    sleep 1
    # A loaded machine may take the first click before the table is ready: again then.
    # The pointer moves away first: a program started under a pointer that does not move
    # does not know where it is.
    local question=$'message\t\tAre you sure you want to remove the selected bitmap?'
    for _ in 1 2 3; do
        xdotool mousemove 600 700
        sleep 0.2
        click_at 200 290
        xdotool key Delete
        sleep 1
        grep -qF "$question" "$KEL_TEST_TRACE" && break
    done
    wait_trace_part "$question"
    xdotool key Return
    sleep 0.7
}
# A stroke across "sample hills" (see tests/e2e-view3d/detailpaint_test.sh): the Meshes
# group is the sixth row of the browser.
stroke_hills() {
    xdotool key Home
    sleep 0.3
    xdotool key Down Down Down Down Down
    sleep 0.3
    xdotool key Right
    sleep 0.3
    xdotool key Down Return
    wait_trace $'window-opened\tsample hills'
    sleep 1
    shot recovery-hills
    read -r MW MH MX MY < <(convert "$WORK/recovery-hills.png" -fill black +opaque "$SKY" -trim \
        -format "%w %h %X %Y" info: | tr -d +)
    [ "$MW" -gt 300 ] && [ "$MH" -gt 200 ] || fail "no terrain view (${MW}x${MH})"
    local y=$((MY + MH * 85 / 100)) x0=$((MX + MW * 45 / 100)) x1=$((MX + MW * 85 / 100))
    # Each place is taken in before the next: the two strokes compared must paint alike
    # however busy the machine is.
    xdotool mousemove $x0 $y mousedown 1
    sleep 0.3
    for step in 1 2 3 4; do
        xdotool mousemove $((x0 + (x1 - x0) * step / 4)) $y
        sleep 0.3
    done
    xdotool mouseup 1
    sleep 0.5
}

# ---- The collection editor ----
fresh "$WORK/ref"
start_in "$WORK/ref"
delete_bitmap
save_as "sample warrior"
quit_kel "$XCLOSE" 3
REF="$WORK/ref/local/collections/sample warrior"
cmp -s "$REF" "$PROGRAM_DIR/local/collections/sample warrior" && fail "the reference save changed nothing"

fresh "$WORK/kel"
start_in "$WORK/kel"
delete_bitmap
wait_copy "$REF"
wait_trace $'recovery-written\tsample warrior'
kill_hard
start_in "$WORK/kel"
restore "sample warrior"
shot recovery-collection-restored
TAG="$WORK/kel/local/collections/sample warrior"
cmp -s "$TAG" "$PROGRAM_DIR/local/collections/sample warrior" || fail "the restore wrote the file"
save_as "sample warrior"
cmp "$TAG" "$REF" || fail "the restored collection saved other bytes than the reference"
quit_kel "$XCLOSE" 3

# ---- The detail map editor ----
fresh "$WORK/ref"
start_in "$WORK/ref"
stroke_hills
save_as "sample hills"
quit_kel "$XCLOSE" 3
REF="$WORK/ref/local/detail maps/sample hills"
cmp -s "$REF" "$PROGRAM_DIR/local/detail maps/sample hills" && fail "the reference stroke changed nothing"

fresh "$WORK/kel"
start_in "$WORK/kel"
stroke_hills
wait_copy "$REF"
kill_hard
start_in "$WORK/kel"
restore "sample hills"
shot recovery-hills-restored
DMAP="$WORK/kel/local/detail maps/sample hills"
save_as "sample hills"
cmp "$DMAP" "$REF" || fail "the restored detail map saved other bytes than the reference"
quit_kel "$XCLOSE" 3

# ---- The detail texture editor: a large texture, its copy written beside the editing ----
# Two 1024 by 1024 noise textures (3 MB each); "noise two"'s image copied and pasted into
# "noise one".
convert -seed 1 -size 1024x1024 xc: +noise Random -depth 8 PNG24:"$WORK/one.png" &&
    convert -seed 2 -size 1024x1024 xc: +noise Random -depth 8 PNG24:"$WORK/two.png" ||
    fail "ImageMagick made no noise"
# fresh_textures FOLDER: fresh, with the two textures in its local folder.
fresh_textures() {
    fresh "$1"
    "$PROGRAM_DIR/kel-tool" dtex-encode --quiet "$WORK/one.png" "$1/local/detail textures/noise one" &&
        "$PROGRAM_DIR/kel-tool" dtex-encode --quiet "$WORK/two.png" "$1/local/detail textures/noise two" ||
        fail "dtex-encode"
}
# open_filtered NAME: the browser's filter, then Enter opens its first row.
open_filtered() {
    xdotool key ctrl+f ctrl+a
    xdotool type --delay 30 "$1"
    sleep 0.5
    xdotool key Return
    wait_trace $'window-opened\t'"$1"
    sleep 1
}
paste_two_into_one() {
    open_filtered "noise two"
    xdotool key ctrl+c
    sleep 0.5
    xdotool key ctrl+w
    wait_trace $'window-closed\tnoise two'
    sleep 0.5
    open_filtered "noise one"
    xdotool key ctrl+v
    sleep 1
}
fresh_textures "$WORK/ref"
start_in "$WORK/ref"
paste_two_into_one
save_as "noise one"
quit_kel "$XCLOSE" 3
REF="$WORK/ref/local/detail textures/noise one"

fresh_textures "$WORK/kel"
cmp -s "$REF" "$WORK/kel/local/detail textures/noise one" && fail "the reference paste changed nothing"
start_in "$WORK/kel"
paste_two_into_one
wait_copy "$REF"
wait_trace $'recovery-written\tnoise one'
kill_hard
start_in "$WORK/kel"
restore "noise one"
shot recovery-texture-restored
TEX="$WORK/kel/local/detail textures/noise one"
save_as "noise one"
cmp "$TEX" "$REF" || fail "the restored texture saved other bytes than the reference"
quit_kel "$XCLOSE" 3

# ---- SIGTERM with two modified text editors ----
fresh "$WORK/kel"
PREFS="$WORK/kel/res/prefs.txt"
start_in "$WORK/kel"
# The last group is "Text": its first row "credits", its last "Read Me".
xdotool key End Return
sleep 0.3
xdotool key Down Return
wait_trace $'window-opened\tcredits'
sleep 0.5
xdotool type --delay 40 "One. "
# Back to the browser (a click on its empty tree, right of the editor): its last row.
click_at 1000 600
xdotool key End Return
wait_trace $'window-opened\tRead Me'
sleep 0.5
xdotool type --delay 40 "Two. "
sleep 0.3
BEFORE=$(stat -c %i "$PREFS")
kill -TERM $KEL
wait_exit 200 || fail "SIGTERM: the program did not end"
wait $KEL
STATUS=$?
KEL=
[ $STATUS -eq 0 ] || fail "SIGTERM: exit status $STATUS"
[ "$(stat -c %i "$PREFS")" != "$BEFORE" ] || fail "SIGTERM: the preferences were not written"
grep -q '^RecoverySeconds 1$' "$PREFS" || fail "SIGTERM lost a preference: $(cat "$PREFS")"
[ "$(ls "$RECOVERY"/*.rec | wc -l)" = 2 ] || fail "SIGTERM: not two copies: $(ls "$RECOVERY")"
start_in "$WORK/kel"
restore "credits" "Read Me"
# Quit, saving both when asked.
"$XCLOSE" "$WIN"
sleep 0.7
xdotool key Return
wait_trace_part $'message\tSave?\tDo you wish to save your changes to \''
xdotool key Return
sleep 0.7
xdotool key Return
wait_exit 100 || fail "the program did not end after the questions"
wait $KEL
KEL=
tail -c +65 "$WORK/kel/local/text/credits" | head -c 5 | grep -qx "One. " ||
    fail "credits lost its work: $(tail -c +65 "$WORK/kel/local/text/credits" | head -c 20)"
tail -c +65 "$WORK/kel/local/text/Read Me" | head -c 5 | grep -qx "Two. " ||
    fail "Read Me lost its work: $(tail -c +65 "$WORK/kel/local/text/Read Me" | head -c 20)"
LEFT=$(find "$RECOVERY" -maxdepth 1 -type f)
[ -z "$LEFT" ] || fail "the clean exit left recovery files: $LEFT"
echo "1 passed, 0 failed"
