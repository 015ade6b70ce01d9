#!/bin/bash
# screenshots.sh PROGRAMDIR OUTDIR: the user guide's screenshots, taken under a private
# Xvfb display from the sample game folder (`make screenshots` writes them into docs/).
# Each picture starts the program afresh, opens its window from the browser with the keys
# and clicks a user would use, fills it (a group expanded, a page chosen, a stroke painted)
# and keeps the part of the screen that shows it. A window that does not open, or a
# message box on the way, skips that picture with a note; nothing is saved to the sample.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$(cd "$1" && pwd)
OUT=$(mkdir -p "$2" && cd "$2" && pwd)
. "$HERE/../tests/support/e2e.sh"

# Kel's one X window is 1024 x 768 whatever the screen; its own windows open at fixed
# places inside it (an editor opened first at the first cascade place, the sequence,
# hue change and viewer windows centred), so the places below hold on any machine.
e2e_begin 1024x768x24
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
export KEL_TEST_TRACE="$WORK/trace"
SKIPPED=0

# begin: the program started on the sample game folder, its browser holding the keyboard.
# The last picture's work is not offered back (end's signal left a recovery copy of it),
# and the preferences hold no session to reopen.
begin() {
    printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"
    rm -rf "$XDG_STATE_HOME/kel/recovery"
    : >"$KEL_TEST_TRACE"
    start_kel
    wait_first_frame
}

# end: the program ended without saving anything (nothing here is meant to be kept).
end() {
    [ -n "$KEL" ] && kill $KEL 2>/dev/null && wait $KEL 2>/dev/null
    KEL=
}

# opened TITLE [-prefix]: true once the trace says that window opened (within ten
# seconds); with -prefix, a window whose title starts so.
opened() {
    local line="window-opened	$1"
    for _ in $(seq 200); do
        if [ "${2:-}" = -prefix ]; then
            awk -v l="$line" 'index($0, l) == 1 { found = 1 } END { exit !found }' \
                "$KEL_TEST_TRACE" 2>/dev/null && return 0
        else
            grep -qxF "$line" "$KEL_TEST_TRACE" 2>/dev/null && return 0
        fi
        sleep 0.05
    done
    echo "no window '$1' opened" >"$WORK/why"
    return 1
}

# press X Y [BUTTON]: a click. The pointer first moves next to the spot: the pointer
# stays where the previous picture left it, and a program that has seen no motion does
# not know what is under it.
press() {
    xdotool mousemove $(($1 + 3)) $(($2 + 3))
    sleep 0.1
    xdotool mousemove "$1" "$2" click "${3:-1}"
    sleep 0.5
}

# drag X0 Y0 X1 Y1 [BUTTON]: a press, moves in four steps, the release.
drag() {
    xdotool mousemove "$1" "$2"
    sleep 0.1
    xdotool mousedown "${5:-1}"
    for step in 1 2 3 4; do
        xdotool mousemove $(($1 + ($3 - $1) * step / 4)) $(($2 + ($4 - $2) * step / 4))
        sleep 0.1
    done
    xdotool mouseup "${5:-1}"
    sleep 0.5
}

# settle: until two screens in a row are alike (a page filling its thumbnails, a 3D view
# drawing), at most about five seconds.
settle() {
    import -window root "$WORK/settle-a.png"
    for _ in $(seq 20); do
        sleep 0.25
        import -window root "$WORK/settle-b.png"
        [ "$(compare -metric AE "$WORK/settle-a.png" "$WORK/settle-b.png" null: 2>&1)" = 0 ] &&
            return 0
        mv "$WORK/settle-b.png" "$WORK/settle-a.png"
    done
}

# The dark outline every window of Kel's has, one pixel wide: the rows or columns where a
# line of the screen kept last crosses it.
OUTLINE="#14161C"
outline_row() {
    convert "$WORK/settle-b.png" -crop "1024x1+0+$1" +repage -depth 8 txt:- |
        awk -F'[,:]' -v c="$OUTLINE" 'index($0, c) { print $1 }'
}
outline_col() {
    convert "$WORK/settle-b.png" -crop "1x768+$1+0" +repage -depth 8 txt:- |
        awk -F'[,:]' -v c="$OUTLINE" 'index($0, c) { print $2 }'
}

# window_box X Y: "LEFT TOP RIGHT BOTTOM" of the window whose title bar holds the point
# (away from its title), outline included: up to the outline, along the frame's top row
# to the left and right, down the frame's left column.
window_box() {
    local t l r b
    t=$(outline_col "$1" | awk -v y="$2" '$1 < y' | tail -1)
    l=$(outline_row $((t + 1)) | awk -v x="$1" '$1 < x' | tail -1)
    r=$(outline_row $((t + 1)) | awk -v x="$1" '$1 > x' | head -1)
    b=$(outline_col $((l + 1)) | awk -v y="$2" '$1 > y' | head -1)
    echo "$l $t $r $b"
}

# keep NAME [X Y]...: the screen as OUTDIR/NAME.png, cut to the windows whose title bars
# hold those points when there are any; unless a message box came up on the way.
keep() {
    local name=$1 crop="" left=1024 top=768 right=0 bottom=0 l t r b
    shift
    xdotool mousemove 1020 764
    settle
    if grep -q '^message' "$KEL_TEST_TRACE"; then
        grep '^message' "$KEL_TEST_TRACE" | head -1 | cut -f2-3 >"$WORK/why"
        return 1
    fi
    while [ $# -ge 2 ]; do
        read -r l t r b < <(window_box "$1" "$2")
        if [ -z "$b" ]; then
            echo "no window at $1 $2" >"$WORK/why"
            return 1
        fi
        [ "$l" -lt $left ] && left=$l
        [ "$t" -lt $top ] && top=$t
        [ "$r" -gt $right ] && right=$r
        [ "$b" -gt $bottom ] && bottom=$b
        shift 2
    done
    [ $right -gt 0 ] && crop="-crop $((right - left + 1))x$((bottom - top + 1))+$left+$top +repage"
    # shellcheck disable=SC2086
    convert "$WORK/settle-b.png" $crop "$OUT/$name.png" && echo "$OUT/$name.png"
}

# resize X Y DX DY: the window whose title bar holds X Y made DX wider and DY taller by
# its frame's bottom right corner (the grip drawn inside it only shows the place).
resize() {
    local l t r b
    settle
    read -r l t r b < <(window_box "$1" "$2")
    [ -n "$b" ] || return 1
    drag $((r - 1)) $((b - 1)) $((r - 1 + $3)) $((b - 1 + $4))
}

# box_of COLOUR: "W H X Y" of the pixels of that colour on the screen kept last.
box_of() {
    import -window root "$WORK/box.png"
    convert "$WORK/box.png" -fill black +opaque "$1" -trim -format "%w %h %X %Y" info: | tr -d +
}

# The browser's combined view lists its groups: Collections, Detail Maps, Detail
# Textures, Dialog String Lists, Geometries, Meshes, Sounds, String Lists, Templates,
# Text; each group's rows are sorted by name.
# open_row GROUP ROW: the group's row ROW (1 the first) opened from the browser.
open_row() {
    xdotool key Home
    sleep 0.2
    for _ in $(seq "$1"); do xdotool key Down; done
    sleep 0.2
    xdotool key Right
    sleep 0.3
    for _ in $(seq "$2"); do xdotool key Down; done
    sleep 0.2
    xdotool key Return
}
COLLECTIONS=0 GEOMETRIES=4 MESHES=5 DETAIL_TEXTURES=2 SOUNDS=6 TEXT=9

# The collection editor opened first: its page tabs.
BITMAPS_TAB="158 178"
SEQUENCES_TAB="284 178"
HUE_TAB="366 178"
COLOR_TABLE_TAB="446 178"

# ---- The pictures ----

browser() {
    begin
    # Collections expanded, "sample warrior" (a local tag: orange) selected.
    xdotool key Home Right
    sleep 0.3
    xdotool key Down Down Down Down Down
    keep browser 500 107
}

text_editor() {
    begin
    open_row $TEXT 3
    opened "Read Me" && keep text-editor 400 150
}

collection() {
    begin
    open_row $COLLECTIONS 4
    opened "sample swarm" || return 1
    sleep 0.5
    press $BITMAPS_TAB
    # The page's "Grid" button, above its table: thumbnails instead of rows.
    press 150 234
    keep collection 450 150
}

sequence() {
    begin
    open_row $COLLECTIONS 5
    opened "sample warrior" || return 1
    sleep 0.5
    press $SEQUENCES_TAB
    press 200 215
    xdotool key Return
    opened walking || return 1
    sleep 0.5
    # The first cell of the table, double-clicked: the viewer, moved down and right by its
    # title bar so that the sequence window's fields and first columns stay in sight.
    xdotool mousemove 259 321 sleep 0.1 mousemove 256 318 click --repeat 2 --delay 80 1
    opened "walking (Frame 0 @ 0" -prefix || return 1
    sleep 0.5
    drag 500 147 685 247
    resize 700 247 -104 -52
    # "Zoom:" 200%.
    press 488 491
    press 480 422
    keep sequence 600 97 700 247
}

hue_changes() {
    begin
    open_row $COLLECTIONS 5
    opened "sample warrior" || return 1
    sleep 0.5
    press $HUE_TAB
    # The first hue change, "team colour", and its window.
    press 160 198
    xdotool key Return
    opened "team colour" || return 1
    keep hue-changes 450 150 550 281
}

color_table() {
    begin
    open_row $COLLECTIONS 5
    opened "sample warrior" || return 1
    sleep 0.5
    press $COLOR_TABLE_TAB
    # An entry of the reds chosen: the line above the table names it.
    press 380 272
    keep color-table 450 150
}

detail_texture() {
    begin
    open_row $DETAIL_TEXTURES 1
    opened "grass detail" || return 1
    sleep 0.5
    # The window opens with scroll bars over an image that fits it; made larger and back
    # again, it shows the whole texture.
    resize 260 150 16 16
    resize 260 150 -16 -16
    keep detail-texture 260 150
}

sound() {
    begin
    open_row $SOUNDS 1
    opened "sample chimes" || return 1
    sleep 0.5
    # "wide chime" selected.
    press 160 222
    keep sound 400 150
}

geometry() {
    begin
    open_row $GEOMETRIES 1
    opened "sample pyramid" || return 1
    sleep 1
    # The view (its background colour), turned a little with its rotate button (on the
    # view's top edge, 30 pixels from its right) to show the model's sides.
    read -r VW _ VX VY < <(box_of "rgb(46,51,61)")
    [ "${VW:-0}" -gt 300 ] || { echo "no 3D view" >"$WORK/why"; return 1; }
    drag $((VX + VW - 23)) $((VY + 7)) $((VX + VW - 23 + 12)) $((VY + 7 + 20))
    keep geometry $((VX + 250)) $((VY - 12))
}

detail_map() {
    local l t r b
    begin
    open_row $MESHES 1
    opened "sample hills" || return 1
    sleep 1
    # Maximised (the middle button of its title bar, 34 pixels from the window's right),
    # for a larger view of the terrain (the sky colour shows where it is).
    read -r MW MH MX MY < <(box_of "rgb(82,107,140)")
    [ "${MW:-0}" -gt 300 ] || { echo "no terrain view" >"$WORK/why"; return 1; }
    settle
    read -r l t r b < <(window_box $((MX + 300)) $((MY - 12)))
    press $((r - 34)) $((t + 15))
    sleep 1
    read -r MW MH MX MY < <(box_of "rgb(82,107,140)")
    # Closer to the rocky slope on the right (the wheel zooms towards the pointer), "001 ~
    # grass" chosen in the palette list beside the view, a larger brush, and a stroke of
    # grass across the rock.
    xdotool mousemove $((MX + MW * 36 / 100)) $((MY + MH * 80 / 100))
    for _ in 1 2 3 4 5; do
        xdotool click 4
        sleep 0.15
    done
    sleep 0.5
    press $((MX + MW + 60)) $((MY + 7 + 16 * 1))
    xdotool key bracketright bracketright bracketright bracketright bracketright bracketright
    sleep 0.3
    drag $((MX + MW * 65 / 100)) $((MY + MH * 59 / 100)) $((MX + MW * 95 / 100)) $((MY + MH * 53 / 100))
    keep detail-map $((MX + 400)) $((MY - 12))
}

for picture in browser text_editor collection sequence hue_changes color_table detail_texture \
    sound geometry detail_map; do
    : >"$WORK/why"
    if ! $picture; then
        echo "skipped ${picture//_/-}: $(cat "$WORK/why")"
        SKIPPED=$((SKIPPED + 1))
    fi
    end
    # The next picture's program must not meet this one's pointer buttons or keys held.
    sleep 0.3
done

# The browser at the interface scale 2 (KEL_SCALE), on a screen large enough for the
# program's window of 2048 x 1536 pixels; the whole window is kept.
stop_display
start_display 2048x1536x24 || exit 1
begin_scaled() {
    printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"
    : >"$KEL_TEST_TRACE"
    KEL_SCALE=2 start_kel
    wait_first_frame
    xdotool key Home Right
    sleep 0.3
    xdotool key Down Down Down Down Down
    sleep 1
    import -window root "$OUT/browser-scale-2.png" && echo "$OUT/browser-scale-2.png"
}
begin_scaled || SKIPPED=$((SKIPPED + 1))
end
[ $SKIPPED = 0 ]
