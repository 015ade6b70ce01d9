#!/bin/sh
# kel-tool export-sequence --gif on the sample game's sequences, read by ImageMagick:
# identify sees one frame per frame of the sequence, one canvas size for all, the delays
# of 30 ticks a second in hundredths, and a loop forever; and every frame coalesced is,
# pixel for pixel, the sequence window's export of that frame (export-sequence) placed on
# the canvas by its registration point (from sequence-info).
#   sequence_gif_test.sh KEL_TOOL SAMPLEGAME
set -eu
tool=$1
samplegame=$2
for command in identify convert compare jq; do
    command -v $command > /dev/null || { echo "skipped: $command is missing"; exit 77; }
done
work=$(mktemp -d /tmp/kel-sequence-gif.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$samplegame" "$work/game/" > /dev/null
collections="$work/game/local/collections"
fail() { echo "FAILED: $*" >&2; exit 1; }

# The swarm flies in 26 frames of 24 x 32 pixels, 3 ticks each: 10 hundredths.
"$tool" export-sequence --gif "$work/swarm.gif" "$collections/sample swarm" flying > "$work/out"
test "$(cat "$work/out")" = "$work/swarm.gif" || fail "the file written is named"
identify -format '%T %w %h %W %H %X%Y\n' "$work/swarm.gif" > "$work/frames"
test "$(wc -l < "$work/frames")" -eq 26 || fail "26 frames: $(wc -l < "$work/frames")"
test "$(sort -u "$work/frames")" = "10 24 32 24 32 +0+0" || fail "frames: $(sort -u "$work/frames")"
identify -verbose "$work/swarm.gif" | grep -q 'Iterations: 0' || fail "loops forever"
# The dying warrior: 3 frames of 4 ticks, 13.3 hundredths each, the remainder carried.
"$tool" export-sequence --gif "$work/dying.gif" "$collections/sample warrior" dying --quiet
test "$(identify -format '%T ' "$work/dying.gif")" = "13 14 13 " || fail "dying delays"
# With the shadow the canvas takes in each frame's shadow, five times enlarged.
"$tool" export-sequence --gif "$work/shadow.gif" --shadow "$collections/sample swarm" flying \
    --quiet
test "$(identify -format '%w %h %W %H\n' "$work/shadow.gif" | sort -u)" = "102 72 102 72" ||
    fail "shadow canvas: $(identify -format '%w %h\n' "$work/shadow.gif" | sort -u)"

# compareFrames COLLECTION SEQUENCE VIEW: the GIF's frames against the exported ones.
compareFrames() {
    view=$3
    name=$(basename "$1")-$2-$view
    gif="$work/$name.gif"
    "$tool" export-sequence --gif "$gif" --view "$view" "$1" "$2" --quiet
    "$tool" export-sequence "$1" "$2" "$work/$name" --quiet
    # Each frame's registration point and file; the canvas is the union of their boxes.
    "$tool" sequence-info "$1" "$2" --json |
        jq -r ".sequences[0].frames[] | \"\(.frame) \(.views[$view].regX) \(.views[$view].regY)\"" \
            > "$work/$name.reg"
    left=0; top=0; right=0; bottom=0; first=1
    while read -r frame regx regy; do
        file=$(printf '%s/Frame #%02d, view #%02d.png' "$work/$name" "$frame" "$view")
        size=$(identify -format '%w %h' "$file")
        l=$((-regx)); t=$((-regy)); r=$((l + ${size% *})); b=$((t + ${size#* }))
        if [ $first = 1 ]; then left=$l; top=$t; right=$r; bottom=$b; first=0; fi
        [ $l -lt $left ] && left=$l; [ $t -lt $top ] && top=$t
        [ $r -gt $right ] && right=$r; [ $b -gt $bottom ] && bottom=$b
    done < "$work/$name.reg"
    width=$((right - left)); height=$((bottom - top))
    test "$(identify -format '%W %H\n' "$gif" | sort -u)" = "$width $height" ||
        fail "$name: canvas $(identify -format '%W %H\n' "$gif" | sort -u), not $width $height"
    convert "$gif" -coalesce "$work/$name-co-%02d.png"
    while read -r frame regx regy; do
        file=$(printf '%s/Frame #%02d, view #%02d.png' "$work/$name" "$frame" "$view")
        composed=$(printf '%s/%s-ex-%02d.png' "$work" "$name" "$frame")
        convert -size "${width}x${height}" xc:none "$file" \
            -geometry "+$((-regx - left))+$((-regy - top))" -composite "$composed"
        coalesced=$(printf '%s/%s-co-%02d.png' "$work" "$name" "$frame")
        # The same pixels shown (over a colour neither uses) and the same ones transparent.
        for form in "-background #ff00fe -flatten" "-alpha extract"; do
            # shellcheck disable=SC2086
            convert "$composed" $form "$work/a.ppm"
            # shellcheck disable=SC2086
            convert "$coalesced" $form "$work/b.ppm"
            differ=$(compare -metric AE "$work/a.ppm" "$work/b.ppm" null: 2>&1 || true)
            test "$differ" = 0 || fail "$name frame $frame ($form): $differ pixels differ"
        done
    done < "$work/$name.reg"
}
compareFrames "$collections/sample swarm" flying 0
compareFrames "$collections/sample swarm" flying 5
compareFrames "$collections/sample warrior" walking 2
compareFrames "$collections/sample warrior" dying 0

# Refusals: one line each, nothing written.
expectRefused() {
    status=$1; shift
    if "$tool" "$@" > /dev/null 2> "$work/err"; then fail "not refused: $*"; fi
    "$tool" "$@" > /dev/null 2>&1 || test $? -eq "$status" || fail "status of: $*"
    test "$(wc -l < "$work/err")" -eq 1 || fail "one line: $(cat "$work/err")"
}
expectRefused 1 export-sequence --gif "$work/x.gif" --view 8 "$collections/sample swarm" flying
grep -q "no view 8 (it has 8 views" "$work/err" || fail "$(cat "$work/err")"
expectRefused 2 export-sequence --gif "$work/x.gif" "$collections/sample swarm" flying "$work/f"
expectRefused 2 export-sequence --gif "$work/x.gif" --format png "$collections/sample swarm" 0
expectRefused 2 export-sequence --shadow "$collections/sample swarm" 0 "$work/f"
expectRefused 1 export-sequence --gif "$work/no/x.gif" "$collections/sample swarm" 0
test ! -e "$work/x.gif" && test ! -e "$work/f" || fail "a refusal wrote something"
echo ok
