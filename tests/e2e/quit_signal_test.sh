#!/bin/bash
# Quitting the real program by signal, as a desktop session does at log-out (SIGTERM), a
# terminal's Control+C (SIGINT) or a closed terminal (SIGHUP): the program ends with status
# 0, says so in its log and writes the preferences then, wherever it waits (its own loop, a
# message box, GTK's folder chooser).
# - A game folder chosen with "Choose Myth Folder", then SIGTERM: the next start opens it,
#   lists what kel-tool lists there, and shows it first in Recent Myth Folders; the
#   browser's placement is kept as closing it would keep it.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

e2e_begin 1280x1024x24
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
TOOL="$PROGRAM_DIR/kel-tool"
PREFS="$WORK/kel/res/prefs.txt"
LOG="$XDG_STATE_HOME/kel/kel.log"
OTHER="$WORK/other game/"
EMPTY="$WORK/empty/"
# The sample beside the program, as Recent Myth Folders names it: by its whole path.
SAMPLE="$WORK/kel/"
# Two folders inside: GTK's location field would complete a single one as it is typed.
mkdir -p "$OTHER/tags" "$OTHER/local" "$EMPTY"
# A game of one archive, the sample's patch.
cp "$WORK/kel/tags/patch" "$OTHER/tags/" || fail "no sample patch archive"
"$TOOL" list "$OTHER" | cut -f1-3 | sort >"$WORK/other.list"
[ -s "$WORK/other.list" ] || fail "kel-tool lists nothing in the other game"
printf 'ShowSplash 0\n' >"$PREFS"

export KEL_TEST_TRACE="$WORK/trace" KEL_BROWSER_LISTING="$WORK/listing"
BROWSER=$'window-opened\tArchive Browser'

# Tools (in the menu bar) > "Choose Myth Folder" (its second item).
choose_folder() {
    xdotool mousemove 48 10 click 1
    sleep 0.5
    xdotool mousemove 94 57
    sleep 0.3
    xdotool click 1
}

# Types the folder into the chooser and accepts it.
answer_chooser() {
    gtk_answer "Select your Myth II folder" "$1"
    # GTK's folder chooser may first enter the typed folder; a second Return selects it.
    if xdotool search --onlyvisible --name '^Select your Myth II folder$' >/dev/null 2>&1; then
        xdotool key Return
        sleep 0.5
    fi
}

# Sends the signal $1 and expects the program to end with status 0, having said so in its
# log and written the preferences file anew (a new file renamed over the old one).
quit_by_signal() {
    local before status
    before=$(stat -c %i "$PREFS")
    kill -"$1" $KEL
    wait_exit 200 || fail "SIG$1: the program did not end"
    wait $KEL
    status=$?
    KEL=
    [ $status -eq 0 ] || fail "SIG$1: exit status $status"
    grep -q "quitting on signal $(kill -l "$1") " "$LOG" || fail "SIG$1: not in the log: $(tail -3 "$LOG")"
    [ "$(stat -c %i "$PREFS")" != "$before" ] || fail "SIG$1: the preferences were not written"
    ls "$WORK/kel/res/" | grep -v '^prefs.txt$' | grep -q prefs && fail "SIG$1: a temporary file was left"
    return 0
}

myth_path_on_disk() {
    sed -n 's/^MythPath "\(.*\)"$/\1/p' "$PREFS"
}

# 1. Choose the other game, then SIGTERM.
start_kel
wait_trace_count "$BROWSER" 1
sleep 1
choose_folder
answer_chooser "$OTHER"
wait_trace_count "$BROWSER" 2
sleep 0.5
quit_by_signal TERM
[ "$(myth_path_on_disk)" = "$OTHER" ] || fail "MythPath after SIGTERM: $(myth_path_on_disk)"
grep -qxF "RecentMythFolders \"$OTHER;$SAMPLE;\"" "$PREFS" ||
    fail "Recent Myth Folders after SIGTERM: $(grep Recent "$PREFS")"
# As closing the windows at File > Exit would: the browser's placement.
grep -q '^ArchiveBrowserPlacement "0 [-0-9 ]*"$' "$PREFS" ||
    fail "no browser placement after SIGTERM: $(cat "$PREFS")"

# 2. The next start opens the other game and lists it first under Recent Myth Folders.
: >"$WORK/trace"
start_kel
wait_trace_count "$BROWSER" 1
sleep 1
xdotool key --window "$WIN" ctrl+t
sleep 0.7
browser_listing $KEL "$WORK/listing" || fail "no listing from the program"
sort "$WORK/listing" | cmp -s - "$WORK/other.list" ||
    fail "the browser lists other tags than kel-tool: $(sort "$WORK/listing" | diff - "$WORK/other.list" | head -5)"
xdotool mousemove 48 10 click 1
sleep 0.5
xdotool mousemove 96 185
sleep 0.6
wait_trace "$(printf 'menu\tRecent Myth Folders\t%s\t%s' "$OTHER" "$SAMPLE")"
shot recent-after-signal
xdotool key Escape
sleep 0.3
xdotool key Escape
sleep 0.3

# 3. SIGINT while a message box waits (a modal loop of the program's own).
choose_folder
answer_chooser "$EMPTY"
wait_trace_part $'message\tWrong Myth Folder\t'
quit_by_signal INT
[ "$(myth_path_on_disk)" = "$OTHER" ] || fail "MythPath after SIGINT: $(myth_path_on_disk)"

# 4. SIGHUP while GTK's folder chooser is open (GTK's loop, not the program's).
: >"$WORK/trace"
start_kel
wait_trace_count "$BROWSER" 1
sleep 1
choose_folder
wait_window "Select your Myth II folder" >/dev/null || fail "no folder chooser"
sleep 0.5
quit_by_signal HUP
[ "$(myth_path_on_disk)" = "$OTHER" ] || fail "MythPath after SIGHUP: $(myth_path_on_disk)"
echo "1 passed, 0 failed"
