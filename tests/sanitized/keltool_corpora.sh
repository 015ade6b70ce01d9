#!/bin/sh
# Runs kel-tool of the sanitizer build over every malformed input we keep: the tag store
# fixtures (as archives, tag files and a game folder), and the fuzzers' seed corpora and
# finds wrapped into tag files of their group. Each command may succeed or refuse (exit 0
# or 1); a sanitizer report, a crash or any other exit fails the run.
#   keltool_corpora.sh KEL_TOOL SOURCE_DIR [EXTRA_CORPUS_DIR...]
set -u
tool=$1
source=$2
shift 2
work=$(mktemp -d /tmp/kel-sanitized-corpora.XXXXXX)
trap 'rm -rf "$work"' EXIT
# Stop at the first report, so that the exit status tells.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:halt_on_error=1:detect_leaks=1:exitcode=86"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-}:halt_on_error=1:print_stacktrace=1:exitcode=86"
runs=0
failures=0

run() {
    runs=$((runs + 1))
    "$tool" "$@" > "$work/out" 2> "$work/err"
    status=$?
    if [ $status -gt 1 ] || grep -q 'runtime error\|Sanitizer' "$work/err"; then
        failures=$((failures + 1))
        echo "FAILED (exit $status): kel-tool $*"
        head -30 "$work/err"
    fi
}

# Big-endian 32-bit value as four bytes.
be32() {
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) \
        $(($1 >> 8 & 255)) $(($1 & 255)))"
}

# wrap GROUP PAYLOAD OUT: a tag file of the group holding the payload.
wrap() {
    size=$(wc -c < "$2")
    {
        printf '\377\377\0\0fuzz'
        head -c 28 /dev/zero
        printf '%s' "$1"
        printf 'fuzz'
        be32 64
        be32 "$size"
        head -c 4 /dev/zero
        printf '\0\001\377\377mth2'
        cat "$2"
    } > "$3"
}

# Every file of a folder tree.
files() {
    [ -d "$1" ] && find "$1" -type f | sort
}

# The tag store: archives and tag files, alone and as a game folder.
game="$work/game"
mkdir -p "$game/tags" "$game/plugins" "$game/local"
n=0
for f in $(files "$source/tests/tagstore/fixtures"); do
    n=$((n + 1))
    run info "$f"
    run info "$f" --partial
    run unpack "$f" "$work/unpacked" --partial --overwrite
    run unpack "$f" "$game/local" --partial --overwrite
    cp "$f" "$game/tags/$n"
done
# Tag files in every group folder: the wrong folder, an empty payload, a good one.
for folder in "$game/local"/*/; do
    for f in "$source"/tests/tagstore/fixtures/*.tag; do
        cp "$f" "$folder"
    done
done
run list "$game" --partial
run list "$game" --all-copies --partial
"$tool" list "$game" --all-copies --partial 2> /dev/null | grep -v '^	' | cut -f1,2 |
    sort -u > "$work/tags"
while IFS='	' read -r group id; do
    case "$group$id" in *\\*) continue ;; esac # escaped bytes cannot be typed back
    run extract "$game" "$group/$id" "$work/extracted.tag" --partial
    run build-plugin "$game" "sanitized" "$group/$id" --partial
    rm -f "$game/plugins/sanitized"
done < "$work/tags"

# Payload corpora, wrapped into tag files of their group, through the commands that read
# that group.
for dir in "$source/fuzz/collections/corpus/collection" "$@"; do
    for f in $(files "$dir"); do
        case "$dir" in */collection*) ;; *) continue ;; esac
        wrap .256 "$f" "$work/c.tag"
        run check "$work/c.tag"
        run export-bitmaps "$work/c.tag" "$work/bitmaps"
        cp "$work/c.tag" "$work/c2.tag"
        run import-bitmaps "$work/c2.tag" "$source/fuzz/collections/corpus/media/bmp-6400.bmp"
        rm -rf "$work/bitmaps"
    done
done
for kind in dmap dtex geom soun; do
    for dir in "$source/fuzz/editors/corpus/$kind" "$@"; do
        case "$dir" in */$kind*) ;; *) continue ;; esac
        for f in $(files "$dir"); do
            wrap "$kind" "$f" "$work/e.tag"
            # The dmap fuzzer's first byte chooses the version; the tag gets the rest too.
            case $kind in
            dmap) run dmap-info "$work/e.tag" ;;
            dtex) run dtex-decode "$work/e.tag" "$work/e.png" ;;
            geom) run export-geometry "$work/e.tag" "$work/geom" ;;
            soun) run export-sound "$work/e.tag" "$work/sound" ;;
            esac
            rm -rf "$work/geom" "$work/sound"
        done
    done
done
# Image files: imported into a collection, and encoded as detail textures.
wrap .256 "$source/fuzz/collections/corpus/collection/every-encoding" "$work/base.tag"
for dir in "$source/fuzz/collections/corpus/media" "$source/fuzz/collections/corpus/bmp" "$@"; do
    case "$dir" in */media* | */bmp*) ;; *) continue ;; esac
    for f in $(files "$dir"); do
        cp "$work/base.tag" "$work/i.tag"
        run import-bitmaps "$work/i.tag" "$f"
        # True-colour files converted to the collection's colours, dithered.
        cp "$work/base.tag" "$work/i.tag"
        run import-bitmaps "$work/i.tag" "$f" --convert --dither
        run dtex-encode "$f" "$work/d.tag"
    done
done

echo "kel-tool sanitized: $runs runs, $failures failed"
[ $failures -eq 0 ]
