#!/bin/bash
# The detail map editor's map commands in the real program under Xvfb, with GTK's own file
# dialogs, on the sample mesh "sample hills":
# - "Export Vertex Detail" then "Import Vertex Detail" of that image is lossless: after
#   Control+S the detail map tag holds the very bytes it held, and no "Partial Success"
#   box is shown; the image is what kel-tool dmap-export writes;
# - "Import Highlight CLUT" of a 16-colour table writes the program folder's
#   res/dtex.act: 128 colours, the 16 first, then black;
# - "New Detail Map (From Terrain)", OK, Control+S: every vertex holds its terrain type + 1
#   (kel-tool mesh-info gives the types; ImageMagick reads kel-tool's export of the map),
#   and the entries are named after the terrain types; the textures they name are all in
#   the game folder (kel-tool dtex-list);
# - Control+Z twice, Control+S: the tag holds its bytes from before the colour table and
#   From Terrain again.
# The program runs from a copy of its folder, so res/ of the build is never written.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"
TOOL="$PROGRAM_DIR/kel-tool"

e2e_begin 1920x1200x24
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"
DMAP="$WORK/kel/local/detail maps/sample hills"
MESH="$WORK/kel/local/meshes/sample hills"
[ -f "$DMAP" ] && [ -f "$MESH" ] || fail "the sample game has no mesh and detail map 'sample hills'"
cp "$DMAP" "$WORK/original.dmap"
BUILD_TABLE=$(md5sum <"$PROGRAM_DIR/res/dtex.act" 2>/dev/null)
mkdir -p "$WORK/files"
# Sixteen colours (entry i: 10i, 255 - 10i, 3i), the count and 0xFFFF at offset 768.
{
    for i in $(seq 0 15); do
        printf "\\x$(printf %02x $((10 * i)))\\x$(printf %02x $((255 - 10 * i)))\\x$(printf %02x $((3 * i)))"
    done
    head -c 720 /dev/zero
    printf '\x00\x10\xff\xff'
} >"$WORK/files/sixteen.act"


# menu_command KEYS...: opens the editor's context menu in its view and walks it with the
# keys (Down from the top, Up from the bottom: the items in between may be enabled or not).
menu_command() {
    click_at $VIEW_X $VIEW_Y 3
    xdotool key "$@"
    sleep 0.2
    xdotool key Return
    sleep 0.5
}

export KEL_TEST_TRACE="$WORK/trace"
start_kel
wait_first_frame

# The browser's groups: Collections, Detail Maps, Detail Textures, Dialog String Lists,
# Geometries, Meshes: open Meshes and its one row.
xdotool key Home Down Down Down Down Down Right
sleep 0.3
xdotool key Down Return
wait_trace $'window-opened\tsample hills'
sleep 1
shot detailmapcommands-opened
# A point of the terrain view: the middle of where the sky colour (82, 107, 140) shows.
read -r SW SH SX SY < <(convert "$WORK/detailmapcommands-opened.png" -fill black \
    +opaque "rgb(82,107,140)" -trim -format "%w %h %X %Y" info: | tr -d +)
[ "$SW" -gt 300 ] && [ "$SH" -gt 200 ] || fail "no terrain view (${SW}x${SH})"
VIEW_X=$((SX + SW / 3))
VIEW_Y=$((SY + SH / 2))

# ---- Export then import of vertex detail ----
# From the bottom: "Reset View", eight toggles, "Import Highlight CLUT", "Export Triangle
# Detail", "Import Triangle Detail", "Export Vertex Detail", "Import Vertex Detail".
menu_command Up Up Up Up Up Up Up Up Up Up Up Up Up
gtk_answer "Export Per-Vertex Details" "$WORK/files/vertex"
[ -f "$WORK/files/vertex.bmp" ] || fail "no vertex.bmp written (the first file type's extension is added): $(ls "$WORK/files")"
"$TOOL" dmap-export "$WORK/original.dmap" "$WORK/expected.png" --vertex >/dev/null ||
    fail "kel-tool dmap-export failed"
[ "$(compare -metric AE "$WORK/expected.png" "$WORK/files/vertex.bmp" null: 2>&1)" = 0 ] ||
    fail "the exported image differs from kel-tool's"
menu_command Up Up Up Up Up Up Up Up Up Up Up Up Up Up
gtk_answer "Import Per-Vertex Details" "$WORK/files/vertex.bmp"
shot detailmapcommands-imported
xdotool key ctrl+s
sleep 1
cmp -s "$WORK/original.dmap" "$DMAP" ||
    fail "export then import changed the detail map: $(cmp "$WORK/original.dmap" "$DMAP")"

# ---- Import Highlight CLUT ----
BEFORE=$(md5sum <"$WORK/kel/res/dtex.act" 2>/dev/null)
menu_command Up Up Up Up Up Up Up Up Up Up
gtk_answer "Open Color Table" "$WORK/files/sixteen.act"
[ "$(md5sum <"$WORK/kel/res/dtex.act")" != "$BEFORE" ] || fail "res/dtex.act did not change"
[ "$(stat -c %s "$WORK/kel/res/dtex.act")" = 772 ] ||
    fail "res/dtex.act has $(stat -c %s "$WORK/kel/res/dtex.act") bytes, not 128 colours and a count"
{
    head -c 48 "$WORK/files/sixteen.act"
    head -c 336 /dev/zero
} >"$WORK/expected.colours"
head -c 384 "$WORK/kel/res/dtex.act" >"$WORK/written.colours"
cmp -s "$WORK/expected.colours" "$WORK/written.colours" ||
    fail "res/dtex.act does not hold the 16 colours and black"
[ "$(tail -c 4 "$WORK/kel/res/dtex.act" | od -An -tx1 | tr -d ' ')" = "0080ffff" ] ||
    fail "res/dtex.act does not count 128 colours"

# ---- New Detail Map (From Terrain) ----
menu_command Down Down
wait_trace_part "Automatic Detail Texturing"
shot detailmapcommands-terrain
xdotool key Return
sleep 1
xdotool key ctrl+s
sleep 1
"$TOOL" mesh-info --json "$MESH" >"$WORK/mesh.json" || fail "kel-tool mesh-info failed"
"$TOOL" dmap-info --json "$DMAP" >"$WORK/dmap.json" || fail "kel-tool dmap-info failed"
# Counts: entry t + 1 has as many vertices as the mesh has of type t; entry 0 none.
jq -r '.terrain[] | "\(.type + 1) \(.vertices) \(.name)"' "$WORK/mesh.json" |
    awk '$2 > 0' >"$WORK/expected.counts"
jq -r '.palette[] | select(.vertices > 0) | "\(.entry) \(.vertices) \(.description)"' \
    "$WORK/dmap.json" >"$WORK/made.counts"
diff "$WORK/expected.counts" "$WORK/made.counts" >"$WORK/counts.diff" ||
    fail "the entries' vertex counts are not the terrain types': $(cat "$WORK/counts.diff")"
# Every vertex: the colour of entry (its type + 1) in the exported image, read back by
# ImageMagick one pixel per vertex (rows are mirrored left to right in the image).
"$TOOL" dmap-export "$DMAP" "$WORK/made.png" --vertex >/dev/null || fail "kel-tool dmap-export failed"
WIDTH=$(jq .width "$WORK/mesh.json")
HEIGHT=$(jq .height "$WORK/mesh.json")
convert "$WORK/made.png" -flop -sample "${WIDTH}x${HEIGHT}!" -depth 8 txt:- |
    awk 'NR > 1 { split($1, p, /[,:]/); match($0, /#[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]/)
                  print p[1], p[2], tolower(substr($0, RSTART, 7)) }' |
    sort -n -k2,2 -k1,1 >"$WORK/made.pixels"
jq -r '.palette[] | "\(.entry) \(.colour)"' "$WORK/dmap.json" >"$WORK/colours"
jq -r '.terrainRows | to_entries[] | "\(.key) \(.value)"' "$WORK/mesh.json" |
    awk -v colours="$WORK/colours" '
        BEGIN { while ((getline line < colours) > 0) { split(line, f, " "); c[f[1]] = f[2] } }
        { for (x = 0; x < length($2); x++)
              print x, $1, c[index("0123456789abcdef", substr($2, x + 1, 1))] }' |
    sort -n -k2,2 -k1,1 >"$WORK/expected.pixels"
[ "$(wc -l <"$WORK/expected.pixels")" = $((WIDTH * HEIGHT)) ] || fail "mesh-info gave no terrain rows"
diff "$WORK/expected.pixels" "$WORK/made.pixels" >"$WORK/pixels.diff" ||
    fail "vertices not of their terrain type + 1: $(head -5 "$WORK/pixels.diff")"
# Every detail texture the new map's painted entries name is in the game folder (the
# dialog showed "<no tag>" for those that are not, and no reference is written for them).
# The sample mesh is all water, and the game has no 'wate': dtex-list, which refuses a
# map that names a missing texture, finds none to list.
"$TOOL" dtex-list "$WORK/kel/" >"$WORK/dtex.list" 2>"$WORK/dtex.err" ||
    fail "the map refers to a missing detail texture: $(cat "$WORK/dtex.err")"
jq -r '.palette[] | select(.vertices > 0 and .texture != null) | .texture' "$WORK/dmap.json" |
    sort -u >"$WORK/named"
cut -f1 "$WORK/dtex.list" | sort -u >"$WORK/found"
[ -z "$(comm -23 "$WORK/named" "$WORK/found")" ] ||
    fail "the map names $(tr '\n' ' ' <"$WORK/named"), the game has $(tr '\n' ' ' <"$WORK/found")"

# ---- Undo back to the saved state ----
# From Terrain and the colour table were one step each: undone (Control+Z, then
# Control+Shift+Z and Control+Z again to see redo reach the history too), the save
# writes the very bytes the tag held before them.
xdotool key ctrl+z ctrl+shift+z ctrl+z ctrl+z
sleep 0.5
xdotool key ctrl+s
sleep 1
cmp -s "$WORK/original.dmap" "$DMAP" ||
    fail "undoing From Terrain and the colour table did not give the map back: $(cmp "$WORK/original.dmap" "$DMAP")"

quit_kel "$XCLOSE"
[ "$(md5sum <"$PROGRAM_DIR/res/dtex.act" 2>/dev/null)" = "$BUILD_TABLE" ] ||
    fail "the build's own res/dtex.act was written"
grep -q $'^message\tPartial Success' "$WORK/trace" && fail "a Partial Success box was shown"
grep -q $'^message\tError' "$WORK/trace" && fail "an error was shown: $(grep $'^message\tError' "$WORK/trace")"
echo "1 passed, 0 failed"
