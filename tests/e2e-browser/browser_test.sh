#!/bin/bash
# The real program on the sample game folder under Xvfb: the splash shows on the first
# start, then the archive browser lists the sample's archives and tags; the quit
# question ends the run, and the preferences then hold ShowSplash 0 and the working set.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"
# With KEL_SCALE=2 (or 3) the program runs at that interface scale: the screen and every
# position given to it in pixels are multiplied.
S=${KEL_SCALE:-1}

e2e_begin $((1280 * S))x$((1024 * S))x24
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
[ -d "$WORK/kel/tags" ] || fail "no sample game folder in $PROGRAM_DIR"

export KEL_TEST_TRACE="$WORK/trace" KEL_TEST_DROP="$WORK/drop"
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

# A tag file and a picture dropped on the browser from the desktop: the tag is copied
# into the local folder and listed; the picture is refused by name.
python3 - "$WORK/dropped.tag" <<'PY'
import struct, sys
payload = b"Dropped from the desktop.\r"
header = struct.pack(">hBB32s4s4siiIhbb4s", -1, 0, 0, b"dropped note", b"text", b"drop", 64,
                     len(payload), 0, 1, -1, -1, b"mth2")
open(sys.argv[1], "wb").write(header + payload)
PY
printf 'not a tag' >"$WORK/picture.png"
printf '%d %d\n%s\n%s\n' $((600 * S)) $((400 * S)) "$WORK/dropped.tag" "$WORK/picture.png" >"$WORK/drop"
kill -USR2 $KEL
sleep 1
shot dropped
grep -qF 'These files are not tag files and were not copied:\npicture.png' \
    "$WORK/trace" || fail "no refusal naming the picture: $(cat "$WORK/trace")"
xdotool key --window "$WIN" Return
sleep 0.5
cmp -s "$WORK/dropped.tag" "$WORK/kel/local/text/dropped note" || fail "the dropped tag was not copied"
browser_listing $KEL "$WORK/listing" || fail "no listing from the program"
grep -q $'^text\tdrop\tdropped note$' "$WORK/listing" || fail "the dropped tag is not listed"

# Quit: the close request asks "Really Quit Kel?"; Enter chooses "Quit".
quit_kel "$XCLOSE"
grep -q '^ShowSplash 0$' "$WORK/kel/res/prefs.txt" ||
    fail "ShowSplash not 0: $(cat "$WORK/kel/res/prefs.txt")"
grep -q '^CodexWorkingSet' "$WORK/kel/res/prefs.txt" ||
    fail "no CodexWorkingSet: $(cat "$WORK/kel/res/prefs.txt")"
echo "1 passed, 0 failed"
