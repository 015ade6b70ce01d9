#!/bin/bash
# The program's save of an edited tag under injected faults, with the real program
# under Xvfb run as an ordinary user. A text tag is opened and changed; Control+S then
# meets a file-size limit, a full file system and a read-only folder in turn. Each time
# the save shows its message, the file keeps its bytes, no temporary file is left in the
# folder, and once the fault is lifted the next Control+S writes the window's changes:
# they were kept. Before that, start-up removes leftovers of killed writers older than
# a minute and keeps a younger one; after a SIGKILL the next start lists what kel-tool
# lists.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
FAULTGEN=$2
KT="$PROGRAM_DIR/kel-tool"
. "$HERE/../support/e2e.sh"
. "$HERE/fault-helpers.sh"

WORK=$(mktemp -d /tmp/kel-faults-XXXXXX)
chmod 755 "$WORK"
KEL=
trap '[ -n "$KEL" ] && kill -KILL $KEL 2>/dev/null; stop_display; unmount_all; rm -rf "$WORK"' EXIT
fail() {
    echo "FAIL: $*"
    [ -s "$WORK/stderr" ] && cat "$WORK/stderr"
    exit 1
}
shot() {
    import -window root "$WORK/$1.png"
    [ -n "${KEL_SCREENSHOT_DIR:-}" ] && cp "$WORK/$1.png" "$KEL_SCREENSHOT_DIR/faults-save-$1.png"
}
# Pixels that differ between two screenshots.
differing() {
    compare -metric AE -fuzz 5% "$WORK/$1.png" "$WORK/$2.png" null: 2>&1 | cut -d' ' -f1
}
# A process id that is surely not running.
dead_pid() {
    sh -c 'echo $$'
}

start_display || exit 1
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"
mkdir -p "$WORK/home"
LOCAL="$WORK/kel/local"
TEXT="$LOCAL/text"
# The local folder on a small file system of its own, where one can be mounted.
FULL=0
mv "$LOCAL" "$WORK/local.sample"
if mount_small "$LOCAL" 8; then
    FULL=1
fi
cp -a "$WORK/local.sample/." "$LOCAL/"
mkdir -p "$TEXT"
"$FAULTGEN" tag "$TEXT/faults" text falt faults 6000 7 || fail "faultgen"
tail -c +65 "$TEXT/faults" >"$WORK/original.payload"

# Leftovers of writers killed earlier: old ones go at start-up, a young one stays.
OLD1="$TEXT/.kel-tmp-$(dead_pid)-a1b2c3"
OLD2="$WORK/kel/res/.kel-tmp-$(dead_pid)-d4e5f6"
YOUNG="$TEXT/.kel-tmp-$(dead_pid)-g7h8i9"
head -c 100000 /dev/urandom >"$OLD1"
head -c 100 /dev/urandom >"$OLD2"
head -c 100 /dev/urandom >"$YOUNG"
age "$OLD1" "$OLD2"
[ "$(id -u)" = 0 ] && chown -R 65534:65534 "$WORK/kel" "$WORK/home"

start_kel() {
    exec_as_user env HOME="$WORK/home" KEL_BROWSER_LISTING="$WORK/home/listing" "$WORK/kel/kel" \
        2>"$WORK/stderr" &
    KEL=$!
    wait_window Kel >/dev/null || fail "no window"
    for _ in $(seq 100); do
        import -window root "$WORK/start.png"
        [ "$(convert "$WORK/start.png" -format "%[fx:standard_deviation>0.02]" info:)" = 1 ] && break
        sleep 0.1
    done
    sleep 0.5
}
start_kel
[ -e "$OLD1" ] && fail "start-up kept the old leftover in the local folder"
[ -e "$OLD2" ] && fail "start-up kept the old leftover beside the preferences"
[ -e "$YOUNG" ] || fail "start-up removed a leftover younger than a minute"
rm -f "$YOUNG"

# Open "faults": the last group of the tree is Text; type its name to find its row.
xdotool key End
sleep 0.3
xdotool key Return
sleep 0.3
xdotool type --delay 60 "faults"
sleep 0.3
xdotool key Return
sleep 1
shot editor

TYPED=
# save_against FAULT WORDS SETUP LIFT: types WORDS, sets the fault up, saves, checks that
# the save failed visibly and harmlessly, lifts the fault, saves again and checks that the
# file then holds everything typed so far in front of the original text.
save_against() {
    local fault=$1 words=$2 setup=$3 lift=$4
    local before
    before=$(md5sum <"$TEXT/faults")
    xdotool type --delay 40 "$words"
    sleep 0.3
    shot "$fault-typed"
    eval "$setup"
    xdotool key ctrl+s
    # The message box dims the screen behind it.
    local changed
    for _ in $(seq 20); do
        sleep 0.3
        shot "$fault-save"
        changed=$(differing "$fault-typed" "$fault-save")
        [ "${changed:-0}" -gt 2000 ] && break
    done
    kill -0 $KEL 2>/dev/null || fail "$fault: the program ended"
    [ "${changed:-0}" -gt 2000 ] || fail "$fault: no message shown ($changed pixels changed)"
    [ "$(md5sum <"$TEXT/faults")" = "$before" ] || fail "$fault: the file changed"
    [ -z "$(temporaries "$LOCAL")" ] || fail "$fault: temporary files left: $(temporaries "$LOCAL")"
    # Enter closes the message; the window keeps the keyboard.
    xdotool key Return
    sleep 0.5
    eval "$lift"
    xdotool key ctrl+s
    # Typing goes on at the caret, behind what was typed before.
    TYPED="$TYPED$words"
    { printf '%s' "$TYPED"; cat "$WORK/original.payload"; } >"$WORK/expected.payload"
    for _ in $(seq 25); do
        sleep 0.2
        tail -c +65 "$TEXT/faults" >"$WORK/saved.payload"
        cmp -s "$WORK/saved.payload" "$WORK/expected.payload" && break
    done
    shot "$fault-saved"
    cmp -s "$WORK/saved.payload" "$WORK/expected.payload" ||
        fail "$fault: the changes were not kept: $(head -c 80 "$WORK/saved.payload")"
    echo "  $fault: the save failed with a message ($changed pixels), the file kept its bytes;" \
        "saved after lifting it"
}

# prlimit changes the running program's limit (in bytes); only the soft limit, so that
# an ordinary user may lift it again.
save_against fsize "Limited. " \
    'as_user prlimit --pid $KEL --fsize=4096: || fail "prlimit"' \
    'as_user prlimit --pid $KEL --fsize=unlimited:'
if [ $FULL = 1 ]; then
    save_against full "Full. " 'fill "$LOCAL"' 'rm -f "$LOCAL"/.kel-filler*'
fi
save_against readonly "Locked. " 'chmod a-w "$TEXT"' 'chmod u+w "$TEXT"'

# Killed outright: the next start lists exactly what kel-tool lists.
kill -KILL $KEL
wait $KEL 2>/dev/null
KEL=
LEFT="$TEXT/.kel-tmp-$(dead_pid)-j1k2l3"
cp "$TEXT/faults" "$LEFT"
age "$LEFT"
[ "$(id -u)" = 0 ] && chown 65534:65534 "$LEFT"
start_kel
[ -e "$LEFT" ] && fail "the next start kept the old leftover"
# Control+T in the tree shows the groups without an editor too.
xdotool key ctrl+t
sleep 0.5
"$KT" list "$WORK/kel" | cut -f1-3 | sort >"$WORK/tool.list"
listing_matches $KEL "$WORK/home/listing" "$WORK/tool.list" ||
    fail "the browser lists other tags than kel-tool: $(diff "$WORK/tool.list" "$WORK/home/listing.sorted")"
grep -q $'^text\tfalt\tfaults$' "$WORK/tool.list" || fail "the tag was lost"
echo "passed"
