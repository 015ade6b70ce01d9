#!/bin/bash
# Helpers for end-to-end tests: a private Xvfb display, the program copied into a
# temporary program folder, and ways to wait for, look at and close its window.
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
