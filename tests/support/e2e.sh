#!/bin/bash
# Helpers for end-to-end tests, sourced by their scripts: a private Xvfb display, the
# program copied into a temporary program folder, starting it and waiting for its
# window, screenshots, and the quit through the window's close request.
#
#   e2e_begin [SCREEN]      a work folder $WORK removed at exit (with the display and any
#                           program still running), and the display
#   start_kel [ARG...]      runs $WORK/kel/kel (standard error to $WORK/stderr), sets KEL
#                           and WIN (its window), or fails
#   wait_first_frame        until the screen shows more than one colour: keys and clicks
#                           count once the program runs its loop, from its first frame
#   shot NAME               the screen as $WORK/NAME.png, kept in $KEL_SCREENSHOT_DIR too
#   quit_kel XCLOSE [TRIES] a close request, then Enter for the first button of the quit
#                           question; fails unless the program then ends with status 0
#   wait_trace LINE, wait_trace_part TEXT, wait_trace_count LINE N
#                           until the test trace ($KEL_TEST_TRACE) says so
#   fail MESSAGE...         says so, shows the program's standard error, keeps a
#                           screenshot (failed-SCRIPT.png), exits 1
set -u

start_display() {
    # A random display number, and a check that our own server answers on it: tests
    # started at the same moment never end up sharing (or losing) a display. -noreset:
    # otherwise the server resets when the checking client leaves, and a program that
    # connects during the reset is refused.
    local n attempt
    for attempt in $(seq 30); do
        n=$((100 + RANDOM % 800))
        [ -e /tmp/.X$n-lock ] && continue
        Xvfb :$n -screen 0 "${1:-1280x1024x24}" -nolisten tcp -noreset >/dev/null 2>&1 &
        XVFB_PID=$!
        for _ in $(seq 100); do
            kill -0 $XVFB_PID 2>/dev/null || break
            if xdpyinfo -display :$n >/dev/null 2>&1; then
                # Still ours: another server on this number would have made ours exit.
                if kill -0 $XVFB_PID 2>/dev/null; then
                    export DISPLAY=:$n
                    return 0
                fi
                break
            fi
            sleep 0.05
        done
        kill $XVFB_PID 2>/dev/null
        wait $XVFB_PID 2>/dev/null
    done
    echo "cannot start Xvfb" >&2
    return 1
}

stop_display() {
    [ -n "${XVFB_PID:-}" ] && kill $XVFB_PID 2>/dev/null
    wait 2>/dev/null
}

# make_program_folder SRC DST: the program and its resources, without the user's prefs.
make_program_folder() {
    mkdir -p "$2"
    cp -a "$1/kel" "$2/"
    [ -d "$1/res" ] && cp -a "$1/res" "$2/"
    [ -e "$1/charmap" ] && cp -a "$1/charmap" "$2/"
    for d in tags plugins local; do
        [ -d "$1/$d" ] && cp -a "$1/$d" "$2/"
    done
    rm -f "$2/res/prefs.txt"
}

# wait_window NAME: prints the id of the first visible window with that exact name.
wait_window() {
    for _ in $(seq 200); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.05
    done
    return 1
}

# gtk_answer TITLE PATH: types PATH into GTK's dialog of that title and accepts it.
gtk_answer() {
    local dialog
    dialog=$(wait_window "$1") || fail "no dialog '$1'"
    sleep 0.5
    xdotool windowfocus --sync "$dialog"
    xdotool key ctrl+l 2>/dev/null
    xdotool key ctrl+a
    xdotool type --delay 20 "$2"
    sleep 0.3
    xdotool key Return
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || break
        sleep 0.05
    done
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 && fail "the dialog '$1' stayed open"
    xdotool windowfocus --sync "$WIN" 2>/dev/null
    sleep 0.5
}

WORK=
KEL=
WIN=

e2e_begin() {
    WORK=$(mktemp -d)
    # The program's own log file goes to the test's folder, never the user's home.
    export XDG_STATE_HOME="$WORK/state"
    # Nor do files the program keeps for the user when its own folder is read-only.
    export XDG_CONFIG_HOME="$WORK/config"
    trap '[ -n "$KEL" ] && kill $KEL 2>/dev/null; stop_display; rm -rf "$WORK"' EXIT
    start_display "$@" || exit 1
}

fail() {
    echo "FAIL: $*"
    [ -s "$WORK/stderr" ] && cat "$WORK/stderr"
    [ -n "${DISPLAY:-}" ] && shot "failed-$(basename "$0" .sh)" 2>/dev/null
    exit 1
}

# browser_listing PID FILE: asks the program (started with KEL_BROWSER_LISTING=FILE) for
# its browser's rows and waits for them; with KEL_BROWSER_LISTING_COLOUR=1 in its
# environment each row ends in its colour (ff9000 orange: a local file; ffffff white).
browser_listing() {
    rm -f "$2"
    kill -USR1 "$1"
    for _ in $(seq 100); do
        [ -e "$2" ] && return 0
        sleep 0.1
    done
    return 1
}

# wait_trace LINE: until the test trace ($KEL_TEST_TRACE) holds that line (a window
# opened, a box shown); wait_trace_part TEXT: a line containing the text.
wait_trace() {
    for _ in $(seq 100); do
        grep -qxF "$1" "$KEL_TEST_TRACE" 2>/dev/null && return 0
        sleep 0.05
    done
    fail "the program never said: $1"
}
wait_trace_part() {
    for _ in $(seq 100); do
        grep -qF "$1" "$KEL_TEST_TRACE" 2>/dev/null && return 0
        sleep 0.05
    done
    fail "the program never said: $1"
}

# wait_trace_count LINE N: until the trace holds that line N times (the Nth save of a
# window, whose lines are all alike).
wait_trace_count() {
    for _ in $(seq 100); do
        [ "$(grep -cxF "$1" "$KEL_TEST_TRACE" 2>/dev/null)" -ge "$2" ] && return 0
        sleep 0.05
    done
    fail "the program never said $2 times: $1"
}

# click_at X Y [BUTTON]: a click on the screen, then time for the program to answer.
click_at() {
    xdotool mousemove $1 $2 click "${3:-1}"
    sleep 0.5
}

# open_sample_warrior: from the browser, which has the keyboard, opens the sample's
# "sample warrior": the first group is "Collections", its rows sorted by name (hills
# landscape, pyramid textures, sample landscape, sample swarm, sample warrior).
open_sample_warrior() {
    xdotool key Home Return
    sleep 0.3
    xdotool key Down Down Down Down Down
    sleep 0.3
    xdotool key Return
}

start_kel() {
    "$WORK/kel/kel" "$@" 2>"$WORK/stderr" &
    KEL=$!
    WIN=$(wait_window Kel) || fail "no window"
}

wait_first_frame() {
    for _ in $(seq 100); do
        import -window root "$WORK/screen.png"
        [ "$(convert "$WORK/screen.png" -format "%[fx:standard_deviation>0.02]" info:)" = 1 ] &&
            break
        sleep 0.1
    done
    sleep 0.5
}

shot() {
    import -window root "$WORK/$1.png"
    [ -n "${KEL_SCREENSHOT_DIR:-}" ] && cp "$WORK/$1.png" "$KEL_SCREENSHOT_DIR/$1.png"
    return 0
}

# wait_exit [STEPS]: true once the program has ended (within STEPS twentieths of a second,
# five seconds by default).
wait_exit() {
    for _ in $(seq "${1:-100}"); do
        kill -0 $KEL 2>/dev/null || return 0
        sleep 0.05
    done
    return 1
}

quit_kel() {
    local xclose=$1 tries=${2:-1} status
    # A close request may be refused (the splash, on a slow machine): ask again.
    for _ in $(seq "$tries"); do
        "$xclose" "$WIN"
        sleep 0.7
        xdotool key --window "$WIN" Return 2>/dev/null
        wait_exit 20 && break
    done
    if ! wait_exit; then
        shot quit-stuck
        fail "the program did not end after the quit question"
    fi
    wait $KEL
    status=$?
    KEL=
    [ $status -eq 0 ] || fail "exit status $status"
}
