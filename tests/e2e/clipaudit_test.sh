#!/bin/bash
# No text cut: the real program under Xvfb on the sample game folder with the clip audit on
# (KEL_TEST_CLIP_AUDIT=1), in one run, opens its windows and dialogs at their default sizes
# and the test trace must hold no "clipped" line. Covered: the progress window of loading
# the game folder; the archive browser; every editor (text, string list, dialog string
# list, template, collection with each of its pages, the Bitmaps page's context menu and
# grid, a bitmap and a sequence window, detail texture, detail map with its palette,
# "Automatic Detail Texturing" and "Edit Detail Texture Attributes", sound, geometry); the
# menus of the menu bar and the tag tree's context menu; Tag Info and Show Copies; the log
# viewer; About; the add-on dialog; the name dialog of "New Collection"; and the message
# boxes of an empty add-on, an empty collection name, "Dump Dtex List", deleting a tag,
# quitting and saving a changed tag.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"
# With KEL_SCALE=2 (or 3) the program runs at that interface scale, on a screen as many
# times larger; the places clicked below are in the program's own units.
S=${KEL_SCALE:-1}
click_at() {
    xdotool mousemove $(($1 * S)) $(($2 * S)) click "${3:-1}"
    sleep 0.5
}

e2e_begin $((1280 * S))x$((1024 * S))x24
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"

export KEL_TEST_TRACE="$WORK/trace" KEL_TEST_CLIP_AUDIT=1 KEL_TEST_PROGRESS_DELAY=0
# Every editor, opened at start-up in this order: each opens over the one before, so the
# last is on top and Control+W then closes them from the top down.
export KEL_OPEN_TAGS="text/read,stli/unam,ditl/opti,temp/unit,.256/swar,dtex/rock,mesh/hill,soun/chim,geom/pyra"
start_kel
wait_first_frame
wait_trace $'window-opened\tsample pyramid'
sleep 1
shot clipaudit-editors

# close_top TITLE: Control+W on the window on top, which is TITLE.
close_top() {
    xdotool key ctrl+w
    wait_trace $'window-closed\t'"$1"
    sleep 0.3
}
# menu_item X Y: the menu bar's menu at X, then its item at height Y.
menu_item() {
    click_at "$1" 10
    click_at "$2" "$3"
}

close_top "sample pyramid"
close_top "sample chimes"

# The detail map editor: "New Detail Map (From Terrain)" from the context menu shows
# "Automatic Detail Texturing" (cancelled); a double click on the palette's third entry
# "Edit Detail Texture Attributes" (cancelled).
click_at 300 400 3
click_at 393 437
wait_trace $'window-opened\tAutomatic Detail Texturing'
sleep 0.5
shot clipaudit-autotexturing
xdotool key Escape
wait_trace $'window-closed\tAutomatic Detail Texturing'
sleep 0.5
click_at 752 302
for _ in 1 2 3; do
    xdotool mousemove $((752 * S)) $((302 * S)) click --repeat 2 --delay 80 1
    sleep 1
    grep -q $'^window-opened\tEdit Detail Texture Attributes' "$KEL_TEST_TRACE" && break
done
wait_trace $'window-opened\tEdit Detail Texture Attributes'
sleep 0.5
shot clipaudit-attributes
xdotool key Escape
wait_trace $'window-closed\tEdit Detail Texture Attributes'
close_top "sample hills"
close_top "rock detail"

# The collection editor: each page (Control+Tab from the first round to it again), then
# a bitmap's window from the Bitmaps page and a sequence's from the Sequences page.
for _ in 1 2 3 4 5 6 7; do
    xdotool key ctrl+Tab
    sleep 0.5
done
click_at 155 354
xdotool key Return
wait_trace $'window-opened\twalking 1-0'
sleep 0.5
shot clipaudit-bitmap
click_at 155 354
xdotool key ctrl+Tab ctrl+Tab
sleep 0.5
click_at 150 214
xdotool key Return
wait_trace $'window-opened\twalking'
sleep 0.5
shot clipaudit-sequence
# The sequence window's context menu, then the window closed.
click_at 167 313 3
sleep 0.3
shot clipaudit-sequence-menu
xdotool key Escape
sleep 0.3
close_top "walking"
# Back to the Bitmaps page (five pages on): its context menu, and its grid of names.
click_at 400 450
xdotool key ctrl+Tab ctrl+Tab ctrl+Tab ctrl+Tab ctrl+Tab
sleep 0.5
click_at 155 354 3
sleep 0.3
shot clipaudit-bitmaps-menu
xdotool key Escape
sleep 0.3
click_at 150 234
shot clipaudit-bitmaps-grid
close_top "sample warrior"

close_top "unit template"
close_top "options dialog"
close_top "unit names"
close_top "Read Me"

# The browser: "credits" alone through the filter, selected; Tag Info and Show Copies.
xdotool key --window "$WIN" ctrl+f
xdotool type --window "$WIN" --delay 30 credits
sleep 0.5
click_at 580 176
xdotool key ctrl+i
wait_trace $'window-opened\tTag Info: credits'
sleep 0.5
shot clipaudit-taginfo
xdotool key ctrl+w
sleep 0.5
click_at 580 176
xdotool key ctrl+l
wait_trace $'window-opened\tCopies of credits'
sleep 0.5
shot clipaudit-copies
close_top "Copies of credits"
# The tag tree's context menu.
click_at 580 176 3
sleep 0.3
shot clipaudit-browser-menu
xdotool key Escape
sleep 0.3
# Delete asks first; the answer is "Don't Delete".
click_at 580 176
xdotool key Delete
wait_trace_part $'message\tConfirm Deletion'
sleep 0.5
shot clipaudit-delete
xdotool key Escape
wait_trace $'answer\tConfirm Deletion\tDon\'t Delete'

# The log viewer, About, the add-on dialog with its refusal, "Dump Dtex List", "New
# Collection" with an empty name refused.
menu_item 48 52 97
wait_trace $'window-opened\tLog Viewer'
sleep 0.5
shot clipaudit-log
# Closed, it is only hidden: no line in the trace.
click_at 330 200
xdotool key ctrl+w
sleep 0.5
menu_item 140 150 37
sleep 1
shot clipaudit-about
# A click ends it.
click_at 400 400
sleep 1
menu_item 48 80 141
sleep 0.5
shot clipaudit-addon
xdotool key Return
sleep 0.7
shot clipaudit-addon-refused
xdotool key Return
sleep 0.5
xdotool key Escape
sleep 0.5
menu_item 48 80 121
sleep 0.7
shot clipaudit-dump
xdotool key Return
sleep 0.5
menu_item 17 60 37
sleep 0.7
shot clipaudit-newcollection
xdotool key Return
sleep 0.7
shot clipaudit-newcollection-refused
xdotool key Return
sleep 0.5
xdotool key Escape
sleep 0.5

# "credits" (still the filter's only tag) changed in its editor: the close request asks
# "Really Quit Kel?" and then "Save?"; Escape answers "Cancel" and the program stays.
click_at 580 176
xdotool key Return
wait_trace $'window-opened\tcredits'
sleep 0.5
xdotool type --delay 30 "x"
sleep 0.5
"$XCLOSE" "$WIN"
wait_trace_part $'message\tQuit Kel\t'
sleep 0.5
shot clipaudit-quit
xdotool key Return
wait_trace_part $'message\tSave?\t'
sleep 0.5
shot clipaudit-save
xdotool key Escape
sleep 0.7

kill -0 $KEL 2>/dev/null || fail "the program ended"
kill $KEL
wait $KEL 2>/dev/null
KEL=
opened=$(grep -c $'^window-opened\t' "$WORK/trace")
boxes=$(grep -c $'^message\t' "$WORK/trace")
if grep -q $'^clipped\t' "$WORK/trace"; then
    echo "Texts drawn cut:"
    grep $'^clipped\t' "$WORK/trace"
    fail "texts were cut"
fi
echo "$opened windows and $boxes message boxes seen, none cut"
grep -E $'^(window-opened|message)\t' "$WORK/trace" | cut -f1-2
echo "1 passed, 0 failed"
