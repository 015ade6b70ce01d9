#!/bin/bash
# Switching game folders in the real program: each folder keeps its own working set.
# - The sample game starts with a working set of its own (from a preferences file of the
#   older form, which kept one set for all folders): the browser lists what kel-tool lists
#   with that set.
# - Tools > Choose Myth Folder > another game: the browser lists what kel-tool lists there
#   (the default set: the folder is new).
# - Tools > Recent Myth Folders > the sample: its own set again, not all archives inactive.
# - The same after quitting and editing MythPath in the preferences file, both ways.
# - A folder that holds no game is never loaded: Cancel in the box "Wrong Myth Folder", or
#   Escape in the chooser asked again, leaves the folder that was open, and MythPath on disk.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

e2e_begin 1280x1024x24
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
TOOL="$PROGRAM_DIR/kel-tool"
SAMPLE="$WORK/kel/"
OTHER="$WORK/other game/"
EMPTY="$WORK/empty/"
PREFS="$WORK/kel/res/prefs.txt"
mkdir -p "$EMPTY"
[ -d "$SAMPLE/tags" ] || fail "no sample game folder in $PROGRAM_DIR"

# Another game: a foundation, an add-on and an older archive of type 1 (not active by
# default), whose archive names are none of the sample's. Some tags lie in two archives.
python3 - "$OTHER" <<'PY'
import os, struct, sys
folder = sys.argv[1]
def archive(where, kind, priority, name, tags):
    headers, payloads, table = b"", b"", 128
    start = table + 64 * len(tags)
    for group, tid, tname, text in tags:
        payload = text.encode() + b"\r"
        headers += struct.pack(">hBB32s4s4siiIhbb4s", -1, 0, 0, tname.encode(), group.encode(),
                               tid.encode(), start + len(payloads), len(payload), 0, 1, -1, -1,
                               b"mth2")
        payloads += payload
    head = bytearray(128)
    struct.pack_into(">hh32s", head, 0, kind, priority, name.encode())
    struct.pack_into(">HH", head, 100, 0, len(tags))
    struct.pack_into(">I", head, 112, 128 + len(headers) + len(payloads))
    struct.pack_into(">I", head, 120, table)
    head[124:128] = b"dng2"
    os.makedirs(os.path.dirname(os.path.join(folder, where)), exist_ok=True)
    with open(os.path.join(folder, where), "wb") as f:
        f.write(bytes(head) + headers + payloads)
archive("tags/other base", 3, 0, "Other Base",
        [("text", "oth%d" % i, "other text %d" % i, "base %d" % i) for i in range(6)] +
        [("unit", "oun%d" % i, "other unit %d" % i, "unit %d" % i) for i in range(4)])
archive("plugins/other addon", 6, 100, "Other Addon",
        [("text", "oth1", "other text 1 improved", "addon"), ("text", "oadd", "added", "addon")])
archive("tags/other old", 1, 0, "Other Old",
        [("text", "oold", "only when chosen", "old"), ("text", "oth2", "old text 2", "old")])
PY

# The sample's own set: Bigger Armies left out, the older Classic Tags chosen.
SAMPLE_SET="Myth II Foundation;Patch 1.3;Kel Sample Media;Classic Tags;Veteran Tweaks;"
"$TOOL" list "$SAMPLE" --working-set "$(echo "${SAMPLE_SET%;}" | tr ';' ',')" |
    cut -f1-3 | sort >"$WORK/sample.list"
"$TOOL" list "$OTHER" | cut -f1-3 | sort >"$WORK/other.list"
"$TOOL" list "$SAMPLE" | cut -f1-3 | sort >"$WORK/sample-default.list"
cmp -s "$WORK/sample.list" "$WORK/sample-default.list" &&
    fail "the sample's chosen set lists the same tags as its default set"
grep -q 'only when chosen' "$WORK/other.list" && fail "kel-tool activates the type-1 archive"

printf 'CodexWorkingSet "%s"\nMythPath "%s"\nShowSplash 0\n' "$SAMPLE_SET" "$SAMPLE" >"$PREFS"

export KEL_TEST_TRACE="$WORK/trace" KEL_BROWSER_LISTING="$WORK/listing"
BROWSER=$'window-opened\tArchive Browser'

# The browser's rows (hidden groups shown, as kel-tool lists every group) against a list.
# $1: how many browsers have opened by then; $2: the expected list; $3: what is checked.
# Control+T shows the hidden groups once per browser (a second press hides them again).
SHOWN_IN=0
expect_listing() {
    wait_trace_count "$BROWSER" "$1"
    sleep 1
    if [ "$1" -gt "$SHOWN_IN" ]; then
        xdotool key --window "$WIN" ctrl+t
        SHOWN_IN=$1
        sleep 0.7
    fi
    browser_listing $KEL "$WORK/listing" || fail "no listing from the program ($3)"
    sort "$WORK/listing" >"$WORK/listing.sorted"
    cmp -s "$WORK/listing.sorted" "$2" ||
        fail "$3: the browser lists other tags than kel-tool: $(diff "$WORK/listing.sorted" "$2" | head -8)"
}

# Tools (in the menu bar) > "Choose Myth Folder" (its second item).
choose_folder() {
    xdotool mousemove 48 10 click 1
    sleep 0.5
    xdotool mousemove 94 57
    sleep 0.3
    xdotool click 1
}

# Tools > Recent Myth Folders (its last item) > the item at position $1 (from 1).
recent_folder() {
    xdotool mousemove 48 10 click 1
    sleep 0.5
    xdotool mousemove 96 185
    sleep 0.6
    xdotool mousemove 300 $((185 + ($1 - 1) * 19))
    sleep 0.3
    xdotool click 1
}

# MythPath as the preferences file on disk has it.
myth_path_on_disk() {
    sed -n 's/^MythPath "\(.*\)"$/\1/p' "$PREFS"
}

start_kel
expect_listing 1 "$WORK/sample.list" "the sample, its set from the older file"
# The older file's set is the sample's, in the file's new form.
for _ in $(seq 50); do
    grep -q '^CodexWorkingSet1Folder' "$PREFS" && break
    sleep 0.1
done
grep -q '^CodexWorkingSet ' "$PREFS" && fail "the single working set is still in the file"
grep -qxF "CodexWorkingSet1Folder \"$SAMPLE\"" "$PREFS" ||
    fail "the sample's set is not kept by folder: $(cat "$PREFS")"

choose_folder
gtk_answer "Select your Myth II folder" "$OTHER"
# GTK's folder chooser may first enter the typed folder; a second Return selects it.
if xdotool search --onlyvisible --name '^Select your Myth II folder$' >/dev/null 2>&1; then
    xdotool key Return
    sleep 0.5
fi
expect_listing 2 "$WORK/other.list" "another game, chosen"
shot other-game
[ "$(myth_path_on_disk)" = "$OTHER" ] || fail "MythPath on disk: $(myth_path_on_disk)"

# Back through Recent Myth Folders (the sample is the second item, the other game first).
recent_folder 2
expect_listing 3 "$WORK/sample.list" "the sample again, from Recent Myth Folders"
grep -qF "$(printf 'menu\tRecent Myth Folders\t%s\t%s' "$OTHER" "$SAMPLE")" "$WORK/trace" ||
    fail "Recent Myth Folders did not list both: $(grep '^menu' "$WORK/trace")"
shot sample-again
[ "$(myth_path_on_disk)" = "$SAMPLE" ] || fail "MythPath on disk: $(myth_path_on_disk)"

# A folder that holds no game, then Cancel in the box: nothing is loaded, nothing stored.
choose_folder
gtk_answer "Select your Myth II folder" "$EMPTY"
if xdotool search --onlyvisible --name '^Select your Myth II folder$' >/dev/null 2>&1; then
    xdotool key Return
    sleep 0.5
fi
wait_trace_part $'message\tWrong Myth Folder\t'"'$EMPTY' is not a Myth II folder"
shot wrong-folder
# The box is centred in the 1024 by 768 window; "Cancel" is its second button.
click_at 598 421
wait_trace $'answer\tWrong Myth Folder\tCancel'
sleep 0.5
[ "$(grep -cxF "$BROWSER" "$WORK/trace")" -eq 3 ] || fail "Cancel reloaded the game folder"
expect_listing 3 "$WORK/sample.list" "Cancel in Wrong Myth Folder"
[ "$(myth_path_on_disk)" = "$SAMPLE" ] || fail "Cancel stored MythPath $(myth_path_on_disk)"

# Again, then "Choose Myth Folder" in the box and Escape in the chooser.
choose_folder
gtk_answer "Select your Myth II folder" "$EMPTY"
if xdotool search --onlyvisible --name '^Select your Myth II folder$' >/dev/null 2>&1; then
    xdotool key Return
    sleep 0.5
fi
wait_trace_count $'answer\tWrong Myth Folder\tCancel' 1
for _ in $(seq 100); do
    [ "$(grep -c $'^message\tWrong Myth Folder' "$WORK/trace")" -ge 2 ] && break
    sleep 0.05
done
xdotool key --window "$WIN" Return
wait_trace $'answer\tWrong Myth Folder\tChoose Myth Folder'
DIALOG=$(wait_window "Select your Myth II folder") || fail "no chooser after the box"
sleep 0.5
xdotool windowfocus --sync "$DIALOG"
xdotool key Escape
for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Select your Myth II folder$' >/dev/null 2>&1 || break
    sleep 0.05
done
xdotool windowfocus --sync "$WIN" 2>/dev/null
sleep 0.5
kill -0 $KEL 2>/dev/null || fail "the program ended after Escape in the chooser"
[ "$(grep -cxF "$BROWSER" "$WORK/trace")" -eq 3 ] || fail "Escape reloaded the game folder"
expect_listing 3 "$WORK/sample.list" "Escape in the chooser after Wrong Myth Folder"
[ "$(myth_path_on_disk)" = "$SAMPLE" ] || fail "Escape stored MythPath $(myth_path_on_disk)"
quit_kel "$XCLOSE"
[ "$(myth_path_on_disk)" = "$SAMPLE" ] || fail "MythPath at quit: $(myth_path_on_disk)"

# MythPath edited while the program is not running: each folder with its own set.
for round in other sample; do
    if [ $round = other ]; then folder=$OTHER; else folder=$SAMPLE; fi
    sed -i "s|^MythPath .*|MythPath \"$folder\"|" "$PREFS"
    : >"$WORK/trace"
    SHOWN_IN=0
    start_kel
    expect_listing 1 "$WORK/$round.list" "MythPath edited to the $round folder"
    quit_kel "$XCLOSE"
done
echo "1 passed, 0 failed"
