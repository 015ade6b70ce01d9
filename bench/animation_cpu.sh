#!/bin/bash
# What animating and resting cost: starts the real program under a private Xvfb on the
# sample game folder, once for each case, brings it to the case like a user would, lets it
# settle, then reads its CPU time (every thread, Mesa's rendering threads included) over
# a measuring window and prints the share of one core against the goal:
#   idle       the Archive Browser alone                                   goal < 1 %
#   idle-3d    the sample mesh open in its 3D window, nothing moving       goal < 1 %
#   media      the same with "Toggle Media Animation (f6)" on              goal <= 15 %
#   viewer     a sequence viewer animating "walking" at 100 % zoom         goal <= 10 %
#
#   bench/animation_cpu.sh [PROGRAM_DIR] [SECONDS] [CASE...]
# PROGRAM_DIR is the build's program folder (build/kel); SECONDS the measuring window (10);
# without CASE every case runs. Each line gives the exact time on a CPU (schedstat, in
# nanoseconds) and, in brackets, the tick count of /proc/PID/stat (user + system).
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=${1:-$HERE/../build/kel}
SECONDS_TO_MEASURE=${2:-10}
shift $(($# > 2 ? 2 : $#))
CASES=${*:-idle idle-3d media viewer}
. "$HERE/../tests/support/e2e.sh"
for tool in xdotool import compare; do
    command -v $tool >/dev/null || { echo "$tool is not installed"; exit 1; }
done

WORK=$(mktemp -d)
KEL=
trap '[ -n "$KEL" ] && kill $KEL 2>/dev/null; stop_display; rm -rf "$WORK"' EXIT
export XDG_STATE_HOME="$WORK/state" XDG_CONFIG_HOME="$WORK/config"
start_display 1280x1024x24 || exit 1

fail() {
    echo "FAIL: $*"
    [ -s "$WORK/stderr" ] && cat "$WORK/stderr"
    [ -n "${KEL_SCREENSHOT_DIR:-}" ] && import -window root "$KEL_SCREENSHOT_DIR/failed-bench.png"
    exit 1
}

# A fresh copy of the program and the sample game for each case: nothing one case did
# (a window placement, a changed tag) reaches the next.
start_case() {
    rm -rf "$WORK/kel" "$WORK/trace"
    make_program_folder "$PROGRAM_DIR" "$WORK/kel"
    printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"
    export KEL_TEST_TRACE="$WORK/trace"
    start_kel
    wait_trace $'window-opened\tArchive Browser'
    sleep 1
}

stop_case() {
    kill $KEL 2>/dev/null
    wait $KEL 2>/dev/null
    KEL=
}

# The sample mesh "sample hills" from the browser, which has the keyboard: the sixth
# group of the combined view is Meshes.
open_sample_mesh() {
    xdotool key Home Down Down Down Down Down
    sleep 0.3
    xdotool key Right
    sleep 0.3
    xdotool key Down
    sleep 0.3
    xdotool key Return
    wait_trace $'window-opened\tsample hills'
    sleep 1
}

# The viewer of the sample warrior's "walking" sequence, frame 0, at its first zoom
# (100 %), animating: places as in the end-to-end tests of the viewer.
open_animating_viewer() {
    open_sample_warrior
    wait_trace $'window-opened\tsample warrior'
    sleep 0.5
    click_at 284 178 # the Sequences tab
    click_at 200 215 # the first row: walking
    xdotool key Return
    wait_trace $'window-opened\twalking'
    sleep 0.5
    xdotool mousemove 256 318 click --repeat 2 --delay 80 1 # its first cell
    wait_trace_part $'window-opened\twalking (Frame 0'
    sleep 1
    click_at 325 493 # "Animate"
    # The pointer away from every window: no hover changes while measuring.
    xdotool mousemove 1270 1010
}

# Whether the screen changes within half a second (three tries): the case animates (or
# it does not).
screen_changes() {
    sleep 1
    for _ in 1 2 3; do
        import -window root "$WORK/a.png"
        sleep 0.5
        import -window root "$WORK/b.png"
        [ "$(compare -metric AE "$WORK/a.png" "$WORK/b.png" null: 2>&1)" != 0 ] && return 0
    done
    return 1
}

nanoseconds() {
    cat /proc/$KEL/task/*/schedstat | awk '{ t += $1 } END { printf "%.0f", t }'
}
ticks() {
    awk '{ print $14 + $15 }' /proc/$KEL/stat
}

# measure NAME GOAL_TEXT GOAL_PERCENT COMPARISON(lt|le)
measure() {
    sleep 3
    local n0 t0 s0 n1 t1 s1
    n0=$(nanoseconds)
    t0=$(ticks)
    s0=$(date +%s.%N)
    sleep "$SECONDS_TO_MEASURE"
    n1=$(nanoseconds)
    t1=$(ticks)
    s1=$(date +%s.%N)
    awk -v n=$((n1 - n0)) -v t=$((t1 - t0)) -v hz="$(getconf CLK_TCK)" -v s="$s0" -v e="$s1" \
        -v name="$1" -v goal="$2" -v limit="$3" -v cmp="$4" -v load="$(cut -d' ' -f1 /proc/loadavg)" \
        'BEGIN {
            p = 100 * n / 1e9 / (e - s)
            met = (cmp == "lt") ? (p < limit) : (p <= limit)
            printf "%-8s %6.2f %% of one core (ticks: %.1f %%) over %.1f s, goal %s: %s (load %s)\n",
                   name, p, 100 * t / hz / (e - s), e - s, goal, met ? "met" : "NOT MET", load
        }'
}

for case in $CASES; do
    case $case in
    idle)
        start_case
        measure idle "< 1 %" 1 lt
        ;;
    idle-3d)
        start_case
        open_sample_mesh
        screen_changes && echo "note: the screen changed while the 3D window should rest"
        measure idle-3d "< 1 %" 1 lt
        ;;
    media)
        start_case
        open_sample_mesh
        xdotool key F6
        screen_changes || fail "F6 did not animate the media"
        measure media "<= 15 %" 15 le
        ;;
    viewer)
        start_case
        open_animating_viewer
        screen_changes || fail "the viewer does not animate"
        measure viewer "<= 10 %" 10 le
        ;;
    *)
        fail "no case '$case' (idle, idle-3d, media, viewer)"
        ;;
    esac
    stop_case
done
