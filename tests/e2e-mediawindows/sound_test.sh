#!/bin/bash
# The real program under Xvfb: the archive browser opens the sample sound "sample hum",
# "Export All" writes its permutations into a folder chosen in GTK's folder chooser, and
# the WAV files are byte for byte those of kel-tool export-sound. Then "Play" under an
# ALSA configuration whose default device is the "file" plugin (over the "null" device):
# the raw samples the device receives are exactly the exported WAV's data.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

e2e_begin
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
mkdir -p "$WORK/by-tool" "$WORK/by-window"
# The folder chooser starts in the folder to choose (GTK's "Recent" page takes no typed
# path).
printf 'ShowSplash 0\nLastSoundFolderPath "%s/by-window/"\n' "$WORK" >"$WORK/kel/res/prefs.txt"
"$PROGRAM_DIR/kel-tool" export-sound "$WORK/kel/local/sounds/sample hum" "$WORK/by-tool" >/dev/null ||
    fail "kel-tool export-sound"

# ALSA reads only our configuration: the default device writes what it plays to a file.
RAW="$WORK/played.raw"
cat >"$WORK/asound.conf" <<CONF
pcm.!default {
  type file
  slave.pcm { type null }
  file "$RAW"
  format "raw"
}
CONF
export ALSA_CONFIG_PATH="$WORK/asound.conf"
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
sleep 1
shot sound-window

# The window's buttons, under its table: the first editor window opens at the first
# cascade position.
xdotool mousemove 276 393 click 1
DIALOG=$(wait_window "Choose Sound Folder") || fail "no folder chooser"
sleep 0.5
xdotool windowfocus --sync "$DIALOG"
shot sound-chooser
# Its own "Select" button (the default) chooses the folder it shows.
xdotool key Return
sleep 0.7
for f in "$WORK/by-tool"/*.wav; do
    name=$(basename "$f")
    [ -f "$WORK/by-window/$name" ] || { shot sound-export-missing; fail "no '$name' written: $(ls "$WORK/by-window")"; }
    cmp -s "$f" "$WORK/by-window/$name" || fail "'$name' differs from kel-tool's"
done
[ "$(ls "$WORK/by-window" | wc -l)" = 4 ] || fail "not 4 files: $(ls "$WORK/by-window")"

# Select "long hum" (the third row, stereo, 3.5 s) and play it.
xdotool mousemove 160 222 click 1
sleep 0.3
xdotool mousemove 336 393 click 1
WANT=$(($(stat -c %s "$WORK/by-window/long hum.wav") - 44))
for _ in $(seq 200); do
    [ -f "$RAW" ] && [ "$(stat -c %s "$RAW")" -ge $WANT ] && break
    sleep 0.05
done
sleep 0.5
shot sound-played
tail -c +45 "$WORK/by-window/long hum.wav" >"$WORK/long-hum.data"
cmp -s "$RAW" "$WORK/long-hum.data" ||
    fail "played samples differ from the WAV data: $(stat -c %s "$RAW") bytes, want $WANT"

# The keyboard back to our window after GTK's dialog, then the quit.
xdotool windowfocus --sync "$WIN" 2>/dev/null
quit_kel "$XCLOSE"
cat >"$WORK/expected.trace" <<'TRACE'
window-opened	Archive Browser
window-opened	sample hum
message	Quit Kel	Really Quit Kel?	Quit	Don't Quit
answer	Quit Kel	Quit
window-closed	sample hum
window-closed	Archive Browser
TRACE
diff "$WORK/expected.trace" "$WORK/trace" >"$WORK/trace.diff" ||
    fail "the test trace differs: $(cat "$WORK/trace.diff")"
echo "1 passed, 0 failed"
