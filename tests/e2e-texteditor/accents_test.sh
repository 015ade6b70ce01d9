#!/bin/bash
# The real program under Xvfb: characters outside ASCII typed on the keyboard and names
# with them. Tag Info renames "introduction", which lies only in an add-on archive of the
# sample game, to "Straße über é": the program asks first, Enter keeps the id, and the
# local copy's file is named in UTF-8. The text editor then takes "Élan über Straße"
# typed with xdotool and saves it in the game's character set (Mac OS Roman); a character
# that set lacks is refused with a beep and saved nowhere.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

e2e_begin
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
GAME="$WORK/kel/"
printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"

"$PROGRAM_DIR/kel-tool" list "$GAME" | grep -q $'^text\tintr\tintroduction\t.*\tBigger Armies$' ||
    fail "the sample game has no text tag intr in Bigger Armies"
NEW_NAME='Straße über é'
"$PROGRAM_DIR/kel-tool" extract "$GAME" text/intr "$WORK/archived.tag" --quiet || fail "extract"

# xdotool types a character that the keyboard map lacks by binding it to a spare key for
# that one press, which the program may read after the binding is gone. So the characters
# are bound for the whole test to keys the program ignores (F16 to F20), in the server's
# own keymap; xdotool then types them as any other.
xkbcomp "$DISPLAY" "$WORK/keymap.xkb" 2>/dev/null || fail "xkbcomp cannot read the keymap"
python3 - "$WORK/keymap.xkb" "$WORK/keymap2.xkb" <<'PY' || fail "the keymap could not be written"
import re, sys
text = open(sys.argv[1]).read()
# É ü ß é, and a CJK letter that the game's set lacks.
keys = {"FK16": "Eacute", "FK17": "udiaeresis", "FK18": "ssharp", "FK19": "eacute",
        "FK20": "U4E00"}
for name, keysym in keys.items():
    line = "    key <%s> { [ %s ] };" % (name, keysym)
    text, found = re.subn(r"    key <%s> \{[^}]*\};" % name, line, text)
    if not found:
        text = re.sub(r"(xkb_symbols[^{]*\{)", lambda m: m.group(1) + "\n" + line, text, count=1)
open(sys.argv[2], "w").write(text)
PY
xkbcomp -w 0 "$WORK/keymap2.xkb" "$DISPLAY" 2>"$WORK/xkbcomp.log" ||
    fail "the keymap could not be loaded: $(cat "$WORK/xkbcomp.log")"

export KEL_TEST_TRACE="$WORK/trace"
start_kel
wait_first_frame

# The browser has the keyboard: the last group is "Text", its rows credits, introduction,
# Read Me. Control+I opens Tag Info on introduction.
xdotool key End
sleep 0.3
xdotool key Return
sleep 0.3
xdotool key Down Down
sleep 0.3
xdotool key ctrl+i
wait_trace $'window-opened\tTag Info: introduction'
sleep 0.3
xdotool key ctrl+a
xdotool type --delay 60 "$NEW_NAME"
sleep 0.3
shot accents-taginfo
xdotool key ctrl+s
wait_trace_part $'message\tRename\t'
sleep 0.3
shot accents-question
xdotool key Return
wait_trace $'answer\tRename\tKeep Its Id'
sleep 0.5
shot accents-renamed

[ -f "$WORK/kel/local/text/$NEW_NAME" ] ||
    fail "no local file named in UTF-8: $(ls "$WORK/kel/local/text" | od -c | head -5)"
[ ! -e "$WORK/kel/local/text/introduction" ] || fail "a file under the old name"
[ "$(ls "$WORK/kel/local/text" | wc -l)" -eq 3 ] || fail "files: $(ls "$WORK/kel/local/text")"
# The copy kept the id and overrides the archived tag.
"$PROGRAM_DIR/kel-tool" list "$GAME" | grep -q $'^text\tintr\t'"$NEW_NAME"$'\t.*\tlocal folder$' ||
    fail "the renamed copy does not win: $("$PROGRAM_DIR/kel-tool" list "$GAME" | grep '^text')"

# Close Tag Info; the browser keeps the renamed row selected, and Enter opens the editor.
xdotool key ctrl+w
sleep 0.5
xdotool key Return
sleep 1
shot accents-editor
xdotool type --delay 60 "Élan über Straße 一"
sleep 0.3
xdotool key ctrl+s
sleep 1
shot accents-saved
xdotool key ctrl+w
sleep 0.5
kill -0 $KEL 2>/dev/null || fail "the program ended"

# The stored bytes, in Mac OS Roman: É 0x83, ü 0x9F, ß 0xA7, é 0x8E; nothing for the CJK
# letter, which only beeped.
python3 - "$WORK/kel/local/text/$NEW_NAME" "$WORK/archived.tag" <<'PY' ||
import sys
data = open(sys.argv[1], "rb").read()
archived = open(sys.argv[2], "rb").read()[64:]
name = data[4:36].rstrip(b"\0")
assert name == b"Stra\xa7e \x9fber \x8e", "header name %r" % name
expected = b"\x83lan \x9fber Stra\xa7e " + archived
assert data[64:] == expected, "payload %r, expected %r" % (data[64:100], expected[:36])
PY
    fail "the stored bytes are not the typed text in Mac OS Roman"

quit_kel "$XCLOSE"
echo "1 passed, 0 failed"
