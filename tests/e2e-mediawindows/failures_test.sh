#!/bin/bash
# The real program under Xvfb, told broken input the way a user meets it:
# - the local sound "sample hum", cut short by another program, opened from the archive
#   browser: one box names the tag and gives the reader's reason, the same words as the
#   program log's line, and no window opens;
# - "New Detail Texture From Clipboard" with nothing on the clipboard: one box says so,
#   before any name is asked, and no window opens.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

e2e_begin
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"
# The last 40 bytes of the sound's sample data go; its header says so (the payload size
# at offset 48, big-endian), as a careless writer would leave it.
python3 - "$WORK/kel/local/sounds/sample hum" <<'PY' || fail "cannot cut the sound"
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())[:-40]
struct.pack_into(">i", data, 48, len(data) - 64)
open(path, "wb").write(data)
PY

export KEL_TEST_TRACE="$WORK/trace"
start_kel
wait_first_frame

# The browser has the keyboard: typing finds the group "Sounds"; Enter opens it, its
# rows are sorted by name (sample chimes, sample hum).
xdotool type --delay 40 "Sounds"
sleep 0.3
xdotool key Return
sleep 0.3
xdotool key Down Down Return
wait_trace_part $'message\tError\tThe tag could not be loaded.\\n\'sample hum\': truncated sound: '
sleep 0.3
shot failures-sound
xdotool key Return
sleep 0.5
LINE=$(grep $'^message\t' "$WORK/trace")
[ "$(printf '%s\n' "$LINE" | wc -l)" = 1 ] || fail "not one box for the broken sound: $LINE"
grep -q $'^window-opened\tsample hum' "$WORK/trace" && fail "a window opened for the broken sound"
# The box's second line is the log's line, word for word.
REASON=${LINE#*\\n}
REASON=${REASON%$'\t'OK}
grep -qF "Sounds: $REASON" "$XDG_STATE_HOME/kel/kel.log" ||
    fail "the log does not say '$REASON': $(cat "$XDG_STATE_HOME/kel/kel.log")"

# File > "New Detail Texture From Clipboard" (the third item, after "New Collection"
# and "New Detail Texture From Image File") with an empty clipboard.
: >"$WORK/trace.before"
cp "$WORK/trace" "$WORK/trace.before"
xdotool mousemove 16 10 click 1
sleep 0.5
shot failures-file-menu
xdotool mousemove 100 77 click 1
wait_trace $'message\tFailed\tDetail texture could not be created.\\nThe clipboard holds no image.\tOK'
sleep 0.3
shot failures-clipboard
xdotool key Return
sleep 0.5
NEW=$(diff "$WORK/trace.before" "$WORK/trace" | grep '^> ' | cut -c3-)
[ "$(printf '%s\n' "$NEW" | grep -c $'^message\t')" = 1 ] ||
    fail "not one box for the empty clipboard: $NEW"
printf '%s\n' "$NEW" | grep -q '^window-opened' && fail "a window opened for the empty clipboard: $NEW"
[ -z "$(ls "$WORK/kel/local/detail textures" | grep -vx 'grass detail\|rock detail')" ] ||
    fail "a detail texture was written: $(ls "$WORK/kel/local/detail textures")"

quit_kel "$XCLOSE"
echo "1 passed, 0 failed"
