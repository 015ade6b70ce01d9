#!/bin/bash
# kel-tool's writes under injected faults. Each of build-plugin, import-bitmaps,
# dtex-encode, unpack and extract runs under a file-size limit that cuts its write short,
# on a full file system and into a folder it may not write: it must exit non-zero with a
# message, leave every file that was there byte-identical and leave no temporary file.
# Then writes killed with SIGKILL half-way: the files that were there stay identical, and
# the next kel-tool that loads the game folder or writes into the folder removes the
# leftover once it is older than a minute (and not before).
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
FAULTGEN=$2
KT="$PROGRAM_DIR/kel-tool"
. "$HERE/fault-helpers.sh"

WORK=$(mktemp -d /tmp/kel-faults-XXXXXX)
chmod 755 "$WORK"
trap 'unmount_all; rm -rf "$WORK"' EXIT
FAILED=0
fail() {
    echo "FAIL: $*"
    FAILED=1
}

# make_set ROOT BIGBYTES: a game folder (the sample's archives and local tags plus one
# large local text tag) and the previous outputs every command will try to replace.
make_set() {
    local root=$1 big=$2
    mkdir -p "$root/game" "$root/out/unpacked"
    for d in tags plugins local; do cp -a "$PROGRAM_DIR/$d" "$root/game/"; done
    "$FAULTGEN" tag "$root/game/local/text/big" text bigt "big text" "$big" 1 || return 1
    local -a tags
    mapfile -t tags < <(tags_of "$root/game")
    "$KT" build-plugin "$root/game" "faults" "${tags[@]}" >/dev/null || return 1
    "$KT" extract "$root/game" text/bigt "$root/out/big.tag" --quiet || return 1
    "$KT" unpack "$root/game/plugins/faults" "$root/out/unpacked" --quiet || return 1
    "$KT" extract "$root/game" ".256/$COLLECTION_ID" "$root/out/collection.tag" --quiet || return 1
    "$KT" dtex-encode "$WORK/small.png" "$root/out/texture.tag" || return 1
}

# Every tag of the game folder as GROUP/ID.
tags_of() {
    "$KT" list "$1" | awk -F'\t' 'length($1) == 4 && length($2) == 4 { print $1 "/" $2 }'
}

# run_case LABEL ROOT PREFIX...: runs every command with the PREFIX (a limit or another
# user) in front and checks each outcome.
run_case() {
    local label=$1 root=$2
    shift 2
    local game="$root/game" out="$root/out"
    local -a tags command
    mapfile -t tags < <(tags_of "$game")
    local name before after status
    for name in build-plugin import-bitmaps dtex-encode unpack extract; do
        case $name in
        # An archive the Codex has loaded is never replaced: a new one, beside the others.
        build-plugin) command=(build-plugin "$game" "new faults" "${tags[@]}") ;;
        import-bitmaps) command=(import-bitmaps "$out/collection.tag" "$WORK/paletted.png"
            --replace-palette) ;;
        dtex-encode) command=(dtex-encode "$WORK/large.png" "$out/texture.tag") ;;
        unpack) command=(unpack "$game/plugins/faults" "$out/unpacked" --overwrite) ;;
        extract) command=(extract "$game" text/bigt "$out/big.tag") ;;
        esac
        before=$(snapshot "$root")
        "$@" "$KT" "${command[@]}" >"$WORK/stdout" 2>"$WORK/stderr"
        status=$?
        after=$(snapshot "$root")
        if [ $status -eq 0 ]; then
            fail "$label: $name succeeded"
        elif [ $status -gt 128 ]; then
            fail "$label: $name died of signal $((status - 128))"
        elif ! grep -q '^kel-tool: ' "$WORK/stderr"; then
            fail "$label: $name gave no message: $(head -c 300 "$WORK/stderr")"
        fi
        # unpack --overwrite replaces each file whole, with the same bytes; none may go.
        if [ "$name" = unpack ]; then
            missing=$(comm -23 <(echo "$before" | sort) <(echo "$after" | sort))
            [ -z "$missing" ] || fail "$label: $name changed or removed: $missing"
        elif [ "$before" != "$after" ]; then
            fail "$label: $name changed files: $(diff <(echo "$before") <(echo "$after") | head)"
        fi
        left=$(temporaries "$root")
        [ -z "$left" ] || fail "$label: $name left temporary files: $left"
        printf '  %-15s %-14s exit %d: %s\n' "$label" "$name" $status "$(head -1 "$WORK/stderr")"
    done
}

# Inputs: a detail texture image, and a large image that makes every output bigger.
convert -size 128x128 xc: +noise Random -type TrueColor "PNG24:$WORK/small.png" || exit 1
convert -size 512x512 xc: +noise Random -type TrueColor "PNG24:$WORK/large.png" || exit 1
convert "$WORK/large.png" -colors 256 "PNG8:$WORK/paletted.png" || exit 1
COLLECTION_ID=$("$KT" list "$PROGRAM_DIR" | awk -F'\t' '$1 == ".256" { print $2; exit }')
[ -n "$COLLECTION_ID" ] || { echo "FAIL: the sample game has no collection"; exit 1; }

echo "file-size limit (ulimit -f 64, in KiB):"
make_set "$WORK/limit" 1000000 || { echo "FAIL: cannot make the test files"; exit 1; }
run_case "ulimit -f" "$WORK/limit" bash -c 'ulimit -f 64 && exec "$@"' limited

echo "full file system ($SECONDS s):"
if mount_small "$WORK/full" 32; then
    make_set "$WORK/full" 1000000 || { echo "FAIL: cannot make the test files"; exit 1; }
    fill "$WORK/full"
    run_case "full" "$WORK/full"
    rm -f "$WORK/full"/.kel-filler*
fi

echo "read-only folders, as an ordinary user ($SECONDS s):"
make_set "$WORK/ro" 1000000 || { echo "FAIL: cannot make the test files"; exit 1; }
chmod -R a+rX "$WORK/ro"
find "$WORK/ro" -type d -exec chmod a-w {} +
run_case "read-only" "$WORK/ro" as_user
chmod -R u+w "$WORK/ro"

# SIGKILL half-way through large writes: a plugin of 48 MB, then unpacking it.
echo "SIGKILL during a write ($SECONDS s):"
make_set "$WORK/kill" 48000000 || { echo "FAIL: cannot make the test files"; exit 1; }
GAME="$WORK/kill/game"
mapfile -t TAGS < <(tags_of "$GAME")
# kill_during DIR COMMAND...: kills COMMAND at growing delays until a kill leaves a
# temporary file in DIR behind (the write was under way); prints that file. What a run
# that finished first wrote into DIR is removed again.
kill_during() {
    local dir=$1 delay pid left
    shift
    touch "$WORK/stamp"
    for delay in $(seq 0.02 0.02 2); do
        "$@" >/dev/null 2>&1 &
        pid=$!
        sleep "$delay"
        kill -KILL $pid 2>/dev/null
        wait $pid 2>/dev/null
        left=$(temporaries "$dir")
        if [ -n "$left" ]; then
            echo "$left"
            return 0
        fi
        find "$dir" -type f -newer "$WORK/stamp" -delete
    done
    return 1
}
BEFORE=$(snapshot "$WORK/kill")
LEFT=$(kill_during "$GAME/plugins" "$KT" build-plugin "$GAME" killed "${TAGS[@]}")
if [ -z "$LEFT" ]; then
    fail "no kill of build-plugin caught its write under way"
else
    echo "  build-plugin killed: left $(du -h "$LEFT" | cut -f1) in $(basename "$LEFT")"
    [ "$(snapshot "$WORK/kill" | grep -v kel-tmp)" = "$BEFORE" ] ||
        fail "killed build-plugin changed files"
    "$KT" list "$GAME" >"$WORK/list1" || fail "list after the kill"
    grep -q kel-tmp "$WORK/list1" && fail "list shows the temporary file"
    [ -e "$LEFT" ] || fail "a leftover younger than a minute was removed"
    age "$LEFT"
    "$KT" list "$GAME" >"$WORK/list2" || fail "list after the kill"
    [ -e "$LEFT" ] && fail "kel-tool list did not remove the old leftover $LEFT"
    cmp -s "$WORK/list1" "$WORK/list2" || fail "the listing changed"
fi
BEFORE=$(snapshot "$WORK/kill")
LEFT=$(kill_during "$WORK/kill/out/unpacked" "$KT" unpack "$GAME/plugins/faults" \
    "$WORK/kill/out/unpacked" --overwrite)
if [ -z "$LEFT" ]; then
    fail "no kill of unpack caught its write under way"
else
    echo "  unpack killed: left $(du -h "$LEFT" | cut -f1) in $(basename "$LEFT")"
    missing=$(comm -23 <(echo "$BEFORE" | sort) <(snapshot "$WORK/kill" | sort))
    [ -z "$missing" ] || fail "killed unpack changed or removed: $missing"
    age "$LEFT"
    # The next write into that folder sweeps it first.
    "$KT" extract "$GAME" text/bigt "$(dirname "$LEFT")/another" --quiet || fail "extract after the kill"
    [ -e "$LEFT" ] && fail "writing into the folder did not remove the old leftover $LEFT"
fi
unmount_all

[ $FAILED -eq 0 ] && echo "passed ($SECONDS s)" || exit 1
