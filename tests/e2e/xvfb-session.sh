#!/bin/bash
# Helpers for end-to-end tests: a private Xvfb display, the program copied into a
# temporary program folder, and ways to wait for, look at and close its window.
set -u

start_display() {
    # The server picks a free display number itself and writes it to us, so that tests
    # started at the same moment never share a display.
    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "${1:-1280x1024x24}" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PID=$!
    local n=""
    read -r -t 20 n <"$fifo"
    rm -f "$fifo"
    if [ -z "$n" ]; then
        echo "cannot start Xvfb" >&2
        kill $XVFB_PID 2>/dev/null
        return 1
    fi
    export DISPLAY=:$n
    return 0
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
