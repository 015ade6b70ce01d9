#!/bin/bash
# A program folder the user may not write (an installed copy): the preferences go to
# $XDG_CONFIG_HOME/kel/prefs.txt and survive a restart, the shipped file stays as it was,
# and the log is appended to $XDG_STATE_HOME/kel/kel.log. As root the program runs as the
# user nobody, for root writes anywhere.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"
. "$HERE/../faults/fault-helpers.sh"

WORK=$(mktemp -d)
trap 'stop_display; chmod -R u+w "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT
chmod 755 "$WORK"
start_display || exit 1
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
printf 'MythPath "."\nShowSplash 1\n' >"$WORK/kel/res/prefs.txt"
SHIPPED=$(md5sum <"$WORK/kel/res/prefs.txt")
chmod -R a-w "$WORK/kel"
mkdir -p "$WORK/home" && chmod 777 "$WORK/home"
if [ "$(id -u)" != 0 ] && touch "$WORK/kel/res/probe" 2>/dev/null; then
    echo "SKIP: the read-only program folder is writable here"
    exit 0
fi

# run_and_quit: starts the program as the ordinary user and closes it as a user would.
run_and_quit() {
    (exec_as_user env HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/config" \
        XDG_STATE_HOME="$WORK/home/state" "$WORK/kel/kel") 2>>"$WORK/stderr" &
    local kel=$! win
    win=$(wait_window Kel) || { echo "no window"; cat "$WORK/stderr"; return 1; }
    sleep 3
    for _ in $(seq 15); do
        "$XCLOSE" "$win"
        sleep 0.7
        xdotool key --window "$win" Return 2>/dev/null
        for _ in $(seq 20); do kill -0 $kel 2>/dev/null || break; sleep 0.05; done
        kill -0 $kel 2>/dev/null || break
    done
    if kill -0 $kel 2>/dev/null; then
        echo "the program did not end after the close request"
        kill $kel
        return 1
    fi
    wait $kel || { echo "exit status $?"; cat "$WORK/stderr"; return 1; }
}

USERPREFS="$WORK/home/config/kel/prefs.txt"
run_and_quit || exit 1
[ -f "$USERPREFS" ] || { echo "no preferences in the user's folder"; cat "$WORK/stderr"; exit 1; }
grep -q '^ShowSplash 0$' "$USERPREFS" || { echo "ShowSplash not saved:"; cat "$USERPREFS"; exit 1; }
[ "$(md5sum <"$WORK/kel/res/prefs.txt")" = "$SHIPPED" ] || { echo "the shipped file changed"; exit 1; }

# A change made between runs, with the last line left without a line break, is read and
# written back: the restart starts from the user's file.
mkdir -p "$WORK/game/tags" && chmod -R 777 "$WORK/game"
grep -v '^MythPath ' "$USERPREFS" >"$WORK/edited"
printf 'MythPath "%s/game/"' "$WORK" >>"$WORK/edited"
as_user cp "$WORK/edited" "$USERPREFS"
run_and_quit || exit 1
grep -qx "MythPath \"$WORK/game/\"" "$USERPREFS" || { echo "MythPath lost:"; cat "$USERPREFS"; exit 1; }
grep -q '^ShowSplash 0$' "$USERPREFS" || { echo "ShowSplash lost"; exit 1; }

LOG="$WORK/home/state/kel/kel.log"
[ "$(grep -c '^Kel: started' "$LOG" 2>/dev/null)" = 2 ] || { echo "the log file lacks the two starts:"; cat "$LOG"; exit 1; }

# A preferences file that cannot be written is said on standard error and in the log.
chmod -R a-w "$WORK/home/config"
: >"$WORK/stderr"
run_and_quit || exit 1
grep -q "preferences were not saved to '$USERPREFS'" "$WORK/stderr" || {
    echo "no message for the failed save:"; cat "$WORK/stderr"; exit 1; }
grep -q "^Preferences: the preferences were not saved" "$LOG" || { echo "not in the log"; exit 1; }
echo "1 passed, 0 failed"
