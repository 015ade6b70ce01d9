#!/bin/bash
# The "Hue Changes" page and the hue change window in the real program under Xvfb:
# "New Hue Change" from the list's context menu, Enter opens its window, the start marker
# dragged to 0 degrees and the end marker to 360, "Min % Saturation:" typed, "Replacement
# Color:" switched on and the swatch answered in GTK's colour chooser; after Control+S,
# kel-tool hue-preview shows every colour whose saturation is above the minimum changed
# and every other colour as it was. On the way, 150 typed into "Min % Saturation:" is
# refused at Enter with one box naming the field and its range, and Control+Z in the
# window (its field holding nothing unapplied) undoes the editor's last step.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

e2e_begin
command -v convert >/dev/null || { echo "ImageMagick is not installed"; exit 1; }
command -v jq >/dev/null || { echo "jq is not installed"; exit 1; }
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"
TOOL="$PROGRAM_DIR/kel-tool"
TAG="$WORK/kel/local/collections/sample warrior"
[ -f "$TAG" ] || fail "the sample game has no local collection 'sample warrior'"
MIN_PERCENT=30

# Kel draws its windows inside its one X window: the places of the collection editor
# opened first (cascaded at a fixed place) and of the hue change window (centred).
HUE_TAB="${HUE_TAB:-353 178}"
LIST_SPACE="${LIST_SPACE:-300 400}"  # below the rows of the list
MENU_NEW="${MENU_NEW:-340 470}"      # "New Hue Change" of the menu opened at LIST_SPACE
BAR_LEFT="${BAR_LEFT:-332}"          # the hue bar's 0 degrees, and its height
BAR_Y="${BAR_Y:-366}"
SATURATION="${SATURATION:-468 419}"
REPLACEMENT="${REPLACEMENT:-338 503}"
SWATCH="${SWATCH:-509 503}"

# drag_x Y FROM TO: a left-button drag along y.
drag_x() {
    xdotool mousemove "$2" "$1" mousedown 1
    sleep 0.2
    xdotool mousemove $((($2 + $3) / 2)) "$1"
    sleep 0.2
    xdotool mousemove "$3" "$1"
    sleep 0.2
    xdotool mouseup 1
    sleep 0.3
}
"$TOOL" hue-preview "$TAG" "$WORK/before.png" || fail "hue-preview before"
"$TOOL" collection-info "$TAG" --json | jq -r '.palette[] | "\(.[0]) \(.[1]) \(.[2])"' >"$WORK/palette"
[ "$(wc -l <"$WORK/palette")" = 256 ] || fail "no 256-entry palette"

export KEL_TEST_TRACE="$WORK/trace"
start_kel
wait_first_frame
open_sample_warrior
wait_trace $'window-opened\tsample warrior'
sleep 0.5
click_at $HUE_TAB
shot huechanges-page
click_at $LIST_SPACE 3
shot huechanges-menu
click_at $MENU_NEW
shot huechanges-new
xdotool key Return
wait_trace $'window-opened\tNew Hue Change'
sleep 0.5
shot huechanges-window
# Start at 120 degrees to 0 (past the left end), end at 240 to 360 (past the right end).
drag_x "$BAR_Y" $((BAR_LEFT + 120)) $((BAR_LEFT - 20))
drag_x "$BAR_Y" $((BAR_LEFT + 240)) $((BAR_LEFT + 380))
REFUSAL=$'message\tError\t"Min % Saturation:" must be a number from 0 to 100.\tOK'
click_at $SATURATION
xdotool key ctrl+a BackSpace
xdotool type --delay 50 150
xdotool key Return
wait_trace "$REFUSAL"
sleep 0.3
shot huechanges-refused
xdotool key Return
wait_trace $'answer\tError\tOK'
[ "$(grep -c $'^message\t' "$KEL_TEST_TRACE")" = 1 ] || fail "more than the one refusal box"
click_at $SATURATION
xdotool key ctrl+a BackSpace
xdotool type --delay 50 "$MIN_PERCENT"
sleep 0.3
# Enter applies it; Control+Z in the field then undoes that step of the editor's (the
# field shows 0 again) and Control+Y redoes it.
xdotool key Return
sleep 0.3
xdotool key ctrl+z
sleep 0.5
shot huechanges-undone
xdotool key ctrl+y
sleep 0.3
click_at $REPLACEMENT
shot huechanges-fields
click_at $SWATCH
DIALOG=$(wait_window "Color") || fail "no colour chooser"
sleep 1
xdotool windowfocus --sync "$DIALOG"
sleep 0.3
# GTK's chooser opens on its editor with the hexadecimal entry selected: pure red, whose
# hue lies half a turn from the median, so every affected colour turns.
xdotool key ctrl+a
xdotool type --delay 30 "#FF0000"
sleep 0.3
shot huechanges-chooser
xdotool key Return
sleep 0.3
# "Select", at the dialog's bottom right.
eval "$(xdotool getwindowgeometry --shell "$DIALOG")"
xdotool mousemove --window "$DIALOG" $((WIDTH - 50)) $((HEIGHT - 25)) click 1
for _ in $(seq 100); do
    xdotool search --onlyvisible --name "^Color\$" >/dev/null 2>&1 || break
    sleep 0.05
done
xdotool search --onlyvisible --name "^Color\$" >/dev/null 2>&1 && fail "the colour chooser stayed open"
xdotool windowfocus --sync "$WIN"
sleep 0.5
shot huechanges-chosen
xdotool key ctrl+s
sleep 1
"$TOOL" hue-preview "$TAG" "$WORK/after.png" || fail "hue-preview after"
"$TOOL" collection-info "$TAG" --json >"$WORK/info.json"

jq -e '.hueChanges | index("New Hue Change")' "$WORK/info.json" >/dev/null ||
    fail "the saved collection has no 'New Hue Change'"

# Entry by entry (hue-preview puts entry i at (i mod 16, i div 16)): changed exactly
# where the palette's saturation (max - min) / max, in 16 bits, is above the minimum.
MIN_STORED=$((MIN_PERCENT * 65535 / 100 + 1))
entries() { convert "$1" -depth 8 rgb:- | od -An -v -tu1 -w3 | awk '{ print $1, $2, $3 }'; }
entries "$WORK/before.png" >"$WORK/before.txt"
entries "$WORK/after.png" >"$WORK/after.txt"
paste -d' ' "$WORK/palette" "$WORK/before.txt" "$WORK/after.txt" >"$WORK/all.txt"
[ "$(wc -l <"$WORK/all.txt")" = 256 ] || fail "hue-preview did not give 256 entries"
BAD=$(awk -v min="$MIN_STORED" '{
        mx = $1; if ($2 > mx) mx = $2; if ($3 > mx) mx = $3
        mn = $1; if ($2 < mn) mn = $2; if ($3 < mn) mn = $3
        s = mx == 0 ? 0 : int((mx - mn) / mx * 65535)
        changed = ($4 != $7 || $5 != $8 || $6 != $9)
        if ((s > min) != changed) print NR - 1 ": " $0 " saturation " s
    }' "$WORK/all.txt" | head -5)
[ -z "$BAD" ] || fail "entries changed where they should not, or kept where they should change: $BAD"
CHANGED=$(awk '$4 != $7 || $5 != $8 || $6 != $9' "$WORK/all.txt" | wc -l)
KEPT=$((256 - CHANGED))
[ "$CHANGED" -gt 0 ] || fail "no colour changed"
[ "$KEPT" -gt 0 ] || fail "every colour changed: the minimum saturation had no effect"

quit_kel "$XCLOSE" 3
echo "1 passed, 0 failed ($CHANGED colours changed, $KEPT kept)"
