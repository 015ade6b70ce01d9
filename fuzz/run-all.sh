#!/bin/bash
# Runs every fuzzer listed in BUILD/fuzzers.txt for a few seconds on a scratch copy of its
# seed corpus. A crash fails the run; libFuzzer leaves the crashing input in the scratch
# folder, which is printed so that it can become a fixture.
#   fuzz/run-all.sh BUILD [SECONDS]
set -u
BUILD=$1
SECONDS_EACH=${2:-5}
status=0
while IFS='=' read -r binary corpus; do
    [ -n "$binary" ] || continue
    name=$(basename "$binary")
    scratch=$(mktemp -d)
    [ -n "$corpus" ] && [ -d "$corpus" ] && cp -r "$corpus"/. "$scratch"/ 2>/dev/null
    if (cd "$scratch" && "$binary" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 \
        -print_final_stats=0 . >"$scratch.log" 2>&1); then
        echo "fuzz $name: ok"
        rm -rf "$scratch" "$scratch.log"
    else
        echo "fuzz $name: FAILED (inputs and log in $scratch, $scratch.log)"
        tail -30 "$scratch.log"
        status=1
    fi
done <"$BUILD/fuzzers.txt"
exit $status
