#!/bin/bash
# The real program on the sample game folder under Xvfb: the splash shows on the first
# start, then the archive browser lists the sample's archives and tags; the quit
# question ends the run, and the preferences then hold ShowSplash 0 and the working set.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

e2e_begin 1280x1024x24
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
[ -d "$WORK/kel/tags" ] || fail "no sample game folder in $PROGRAM_DIR"

KEL_BROWSER_LISTING="$WORK/listing" start_kel

# Varied pixels: not a blank or single-colour screen.
busy() {
    local sd
    sd=$(convert "$WORK/$1.png" -colorspace Gray -format '%[fx:standard_deviation]' info:)
    awk -v s="$sd" 'BEGIN { exit !(s > 0.02) }'
}

sleep 0.6
shot splash
busy splash || fail "the splash screen is blank"

# The splash holds 1.5 s and fades for 1 s; then the browser takes the keys.
sleep 3
kill -0 $KEL || fail "the program ended by itself"
xdotool key --window "$WIN" End Right Down 2>/dev/null
sleep 0.5
shot browser
busy browser || fail "the browser screen is blank"
cmp -s "$WORK/splash.png" "$WORK/browser.png" && fail "nothing changed after the splash"

# Control+F and a text keep only the tags whose name, group or id contains it.
browser_listing $KEL "$WORK/listing" || fail "no listing from the program"
mv "$WORK/listing" "$WORK/all"
xdotool key --window "$WIN" ctrl+f
xdotool type --window "$WIN" --delay 30 Warrior
sleep 0.5
browser_listing $KEL "$WORK/listing" || fail "no listing from the program"
mv "$WORK/listing" "$WORK/filtered"
grep -q $'^\.256\tswar\tsample warrior$' "$WORK/filtered" ||
    fail "the filter lost the sample warrior: $(cat "$WORK/filtered")"
grep -vi warrior "$WORK/filtered" && fail "the filter kept other tags"
shot filtered
xdotool key --window "$WIN" Escape
sleep 0.5
browser_listing $KEL "$WORK/listing" || fail "no listing from the program"
mv "$WORK/listing" "$WORK/cleared"
cmp -s "$WORK/all" "$WORK/cleared" || fail "Escape did not bring every tag back"

# Quit: the close request asks "Really Quit Kel?"; Enter chooses "Quit".
quit_kel "$XCLOSE"
grep -q '^ShowSplash 0$' "$WORK/kel/res/prefs.txt" ||
    fail "ShowSplash not 0: $(cat "$WORK/kel/res/prefs.txt")"
grep -q '^CodexWorkingSet' "$WORK/kel/res/prefs.txt" ||
    fail "no CodexWorkingSet: $(cat "$WORK/kel/res/prefs.txt")"
echo "1 passed, 0 failed"
