#!/bin/bash
# Idle cost of the main loop: starts the real program under a private Xvfb, lets it
# settle, then reads its CPU time over a measuring window and prints the share of one
# core it used while nothing was drawn.
#   bench/idle_cpu.sh [PROGRAM_DIR] [SECONDS]
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=${1:-$HERE/../build/kel}
SECONDS_TO_MEASURE=${2:-10}
. "$HERE/../tests/support/e2e.sh"

WORK=$(mktemp -d)
trap 'kill $KEL 2>/dev/null; stop_display; rm -rf "$WORK"' EXIT
start_display || exit 1
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
# Skip the first-run splash so that the program is idle while measured.
mkdir -p "$WORK/kel/res" && printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"
"$WORK/kel/kel" &
KEL=$!
wait_window Kel >/dev/null || { echo "no window"; exit 1; }
sleep 3

# schedstat holds the exact time on a CPU in nanoseconds, summed over the threads;
# tick-based counts in stat overstate a process that wakes a thousand times a second.
ticks() { cat /proc/$KEL/task/*/schedstat | awk '{ t += $1 } END { print t }'; }
before=$(ticks)
start=$(date +%s.%N)
sleep "$SECONDS_TO_MEASURE"
after=$(ticks)
end=$(date +%s.%N)
awk -v t=$((after - before)) -v s="$start" -v e="$end" \
    'BEGIN { printf "idle CPU: %.2f %% of one core over %.1f s\n", 100 * t / 1e9 / (e - s), e - s }'
