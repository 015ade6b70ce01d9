#!/bin/bash
# The progress window of a long reload in the real program: a game folder of 12,000
# generated add-on archives (60,000 tags) takes more than half a second to read, so
# - at start-up, the window "Loading the Game Folder" opens, is drawn while the reading
#   goes on (done of total, a bar) and closes before the browser opens;
# - Tools > Recent Myth Folders > the same folder reads it again with the same window;
# - after each, the browser lists exactly the tags kel-tool list lists.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

e2e_begin 1280x1024x24
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
TOOL="$PROGRAM_DIR/kel-tool"
BIG="$WORK/big/"

# Add-on archives ("dng2", type 6): a 128-byte header, a 64-byte header per tag, then the
# payloads; each tag a small text of its own id.
python3 - "$BIG" 12000 5 <<'PY'
import os, struct, sys
folder, archives, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(os.path.join(folder, "plugins"))
for a in range(archives):
    headers, payloads, table = b"", b"", 128
    start = table + 64 * per
    for t in range(per):
        payload = b"tag %d of add-on %d\r" % (t, a)
        headers += struct.pack(">hBB32s4s4siiIhbb4s", -1, 0, 0, b"generated %d.%d" % (a, t),
                               b"text", struct.pack(">HH", a, t), start + len(payloads),
                               len(payload), 0, 1, -1, -1, b"mth2")
        payloads += payload
    head = bytearray(128)
    struct.pack_into(">hh32s", head, 0, 6, 100, b"generated add-on %d" % a)
    struct.pack_into(">HH", head, 100, 0, per)
    struct.pack_into(">I", head, 112, 128 + len(headers) + len(payloads))
    struct.pack_into(">I", head, 120, table)
    head[124:128] = b"dng2"
    with open(os.path.join(folder, "plugins", "generated %04d" % a), "wb") as f:
        f.write(bytes(head) + headers + payloads)
PY
"$TOOL" list "$BIG" | cut -f1-3 | sort >"$WORK/tool.list"
[ "$(wc -l <"$WORK/tool.list")" -eq 60000 ] || fail "kel-tool lists $(wc -l <"$WORK/tool.list") tags"
printf 'ShowSplash 0\nMythPath "%s"\n' "$BIG" >"$WORK/kel/res/prefs.txt"

export KEL_TEST_TRACE="$WORK/trace" KEL_BROWSER_LISTING="$WORK/listing"
LOADING=$'window-opened\tLoading the Game Folder'

# One reload seen through: the window opens, is drawn (its box differs from the dimmed
# ground around it), closes, and the browser then lists every tag.
# $1: how many times the window has opened by then.
see_reload() {
    for _ in $(seq 200); do
        [ "$(grep -cxF "$LOADING" "$WORK/trace" 2>/dev/null)" -ge "$1" ] && break
        sleep 0.05
    done
    [ "$(grep -cxF "$LOADING" "$WORK/trace")" -ge "$1" ] || fail "no progress window (reload $1)"
    # The window is centred on the program's window (1024 by 768 at the top left); its
    # first frame follows the trace line closely.
    local sd=0 opened
    opened=$(grep -nxF "$LOADING" "$WORK/trace" | sed -n "$1p" | cut -d: -f1)
    for _ in $(seq 20); do
        tail -n +"$opened" "$WORK/trace" | grep -qxF $'window-closed\tLoading the Game Folder' &&
            fail "the reading ended before the window was seen drawn (reload $1)"
        import -window root -crop 340x80+342+358 "$WORK/loading.png"
        sd=$(convert "$WORK/loading.png" -colorspace Gray -format '%[fx:standard_deviation]' info:)
        awk -v s="$sd" 'BEGIN { exit !(s > 0.05) }' && break
        sleep 0.05
    done
    awk -v s="$sd" 'BEGIN { exit !(s > 0.05) }' || fail "the progress window is not drawn ($sd)"
    shot "loading-$1"
    for _ in $(seq 400); do
        [ "$(grep -cxF $'window-closed\tLoading the Game Folder' "$WORK/trace")" -ge "$1" ] && break
        sleep 0.05
    done
    [ "$(grep -cxF $'window-closed\tLoading the Game Folder' "$WORK/trace")" -ge "$1" ] ||
        fail "the progress window stays open (reload $1)"
    sleep 0.5
    browser_listing $KEL "$WORK/listing" || fail "no listing from the program"
    sort "$WORK/listing" | diff -q - "$WORK/tool.list" >/dev/null ||
        fail "the browser lists other tags than kel-tool (reload $1): $(sort "$WORK/listing" | diff - "$WORK/tool.list" | head -5)"
}

start_kel
see_reload 1

# Tools (in the menu bar) > Recent Myth Folders (its last item) > the first folder listed.
xdotool mousemove 48 10 click 1
sleep 0.5
xdotool mousemove 96 185
sleep 0.6
xdotool mousemove 300 185
sleep 0.3
xdotool click 1
see_reload 2

quit_kel "$XCLOSE"
echo "1 passed, 0 failed"
