#!/bin/sh
# kel-tool's collection commands on the sample collections: each survives `check`, its
# bitmaps export to files ImageMagick reads, a plate of a sequence exports, and images
# import back into a copy, which still passes `check`; collection-info lists what the
# bitmap pages list (its JSON read by jq), optimize changes only what it prints, and
# every refusal or dry run leaves the file byte-identical; sequence-info, export-sequence and
# hue-preview show the sequences and the drawn palette.
#   kel_tool_test.sh KEL_TOOL SAMPLEGAME
set -eu
tool=$1
samplegame=$2
work=$(mktemp -d /tmp/kel-collections-tool.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$samplegame" "$work/game/" > /dev/null
# samplegame's command line follows kel-tool's: --help helps (and makes no folder named
# "--help"), a wrong line exits 2 with one line, --verbose names the files written.
(cd "$work" && "$samplegame" --help > help && test ! -e ./--help)
grep -q '^usage: samplegame \[OPTIONS\] GAMEFOLDER$' "$work/help"
for line in "" "--bogus $work/x" "$work/x $work/y"; do
    # shellcheck disable=SC2086
    if "$samplegame" $line 2> "$work/err"; then exit 1; fi
    # shellcheck disable=SC2086
    "$samplegame" $line 2> /dev/null || test $? -eq 2
    test "$(wc -l < "$work/err")" -eq 1
done
test ! -e "$work/x"
"$samplegame" --verbose "$work/verbose-game" 2> "$work/made"
grep -q "^samplegame: wrote '$work/verbose-game/local/collections/sample swarm'$" "$work/made"
warrior="$work/game/local/collections/sample warrior"
landscape="$work/game/local/collections/sample landscape"
"$tool" check "$warrior" > /dev/null
"$tool" check "$landscape" > /dev/null
"$tool" export-bitmaps "$warrior" "$work/bitmaps" --format bmp > "$work/list"
test "$(wc -l < "$work/list")" -eq 36
"$tool" export-bitmaps "$landscape" "$work/land" --format tiff > /dev/null
if command -v identify > /dev/null; then
    identify "$work/bitmaps/walking 0-0.bmp" > /dev/null
    identify "$work/land/sky.tiff" | grep -q ' 32x16 '
fi
"$tool" export-plate "$warrior" walking "$work/walk.png"
# An unknown sequence names those there are; nothing is written.
"$tool" export-plate "$warrior" no-such-sequence "$work/none.png" 2> "$work/err" && exit 1
grep -q "no sequence named 'no-such-sequence' (it has .*'walking'" "$work/err"
test ! -e "$work/none.png"
# .tif is taken wherever .tiff is; the JSON of check is read by jq.
"$tool" export-plate "$warrior" walking "$work/walk.tif" --quiet
if command -v identify > /dev/null; then
    identify "$work/walk.tif" | grep -q '^[^ ]* TIFF '
fi
"$tool" check "$warrior" --json | jq -e '.unchanged == true and .bitmaps > 0' > /dev/null
cp "$warrior" "$work/copy"
"$tool" import-bitmaps "$work/copy" "$work/bitmaps/idle 0-0.bmp" "$work/walk.png" > "$work/added"
grep -q '^36 idle 0-0$' "$work/added"
grep -q '^37 walk$' "$work/added"
"$tool" check "$work/copy" | grep -q '38 bitmaps'
# A file that is not an image changes nothing.
cp "$work/copy" "$work/before"
"$tool" import-bitmaps "$work/copy" "$work/list" 2> /dev/null && exit 1
cmp -s "$work/copy" "$work/before"
# A true-colour picture (the landscape's RGBA sky) is refused with the way to convert it;
# --dither goes with --convert; --convert takes it into the collection's colours.
"$tool" import-bitmaps "$work/copy" "$work/land/sky.tiff" 2> "$work/err" && exit 1
grep -q "not added: 'sky.tiff': The image is not 8-bit paletted. It is 32-bit RGBA. (--convert converts it" "$work/err"
status=0
"$tool" import-bitmaps "$work/copy" "$work/land/sky.tiff" --dither 2> /dev/null || status=$?
test "$status" -eq 2
cmp -s "$work/copy" "$work/before"
"$tool" import-bitmaps "$work/copy" "$work/land/sky.tiff" --convert --dither | grep -q '^38 sky$'
"$tool" check "$work/copy" | grep -q '39 bitmaps'
cp "$work/before" "$work/copy"
# One bad file among good ones: as in the editor, the good one is added and saved, the
# bad one named with its reason, and the command fails.
cp "$work/before" "$work/mixed"
"$tool" import-bitmaps "$work/mixed" "$work/bitmaps/idle 0-0.bmp" "$work/list" \
    > "$work/mixed-added" 2> "$work/mixed-err" && exit 1
grep -q '^38 idle 0-0$' "$work/mixed-added"
grep -q "^kel-tool: not added: 'list': The file is not of the right format. The file is not a BMP, PNG or TIFF image.$" "$work/mixed-err"
grep -q '^kel-tool: added 1 of 2 files$' "$work/mixed-err"
"$tool" check "$work/mixed" | grep -q ': 39 bitmaps, '
# Exported file names: bitmaps named alike (ignoring case) are kept apart with " 2", " 3";
# separators, colons and leading dots never reach the file system.
cp "$warrior" "$work/names"
odd='..dots:a\b'
for f in twice TWICE "$odd" '..'; do cp "$work/bitmaps/idle 0-0.bmp" "$work/$f.bmp"; done
"$tool" import-bitmaps "$work/names" "$work/twice.bmp" "$work/twice.bmp" "$work/TWICE.bmp" \
    "$work/$odd.bmp" "$work/...bmp" > /dev/null
mkdir "$work/named"
"$tool" export-bitmaps "$work/names" "$work/named/inner" > "$work/named-list"
test "$(ls "$work/named/inner" | wc -l)" -eq 41
test "$(ls "$work/named")" = inner
test "$(ls -A "$work/named/inner" | wc -l)" -eq 41
for f in "twice" "twice 2" "TWICE 3" "__dots_a_b" "__"; do
    test -f "$work/named/inner/$f.png"
done

# A bitmap that cannot be decoded (it claims 32767 x 32767 pixels) loads as a placeholder;
# importing into its collection writes its body back byte for byte, with a warning.
be32() { od -An -tu1 -j "$2" -N4 "$1" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }'; }
# bitmapBody FILE INDEX OUT: the body of a bitmap as stored in a collection tag file.
bitmapBody() {
    directory=$((64 + 320 + $(be32 "$1" $((64 + 96 + 4)))))
    offset=$(be32 "$1" $((directory + 128 * $2 + 64)))
    size=$(be32 "$1" $((directory + 128 * $2 + 68)))
    dd if="$1" of="$3" bs=1 skip=$((64 + 320 + offset)) count="$size" 2> /dev/null
    echo $((64 + 320 + offset))
}
cp "$warrior" "$work/damaged"
at=$(bitmapBody "$work/damaged" 3 "$work/body-before")
printf '\177\377\177\377' | dd of="$work/damaged" bs=1 seek="$at" conv=notrunc 2> /dev/null
bitmapBody "$work/damaged" 3 "$work/body-before" > /dev/null
"$tool" import-bitmaps "$work/damaged" "$work/bitmaps/idle 0-0.bmp" > /dev/null 2> "$work/warning"
grep -q "^kel-tool: warning: '$work/damaged': 1 bitmap could not be read" "$work/warning"
bitmapBody "$work/damaged" 3 "$work/body-after" > /dev/null
cmp "$work/body-before" "$work/body-after"

# collection-info: the count labels and one row per bitmap, the same counts in the JSON.
"$tool" collection-info "$warrior" > "$work/info"
grep -q '^ 28 Bitmaps:$' "$work/info"
grep -q '^  8 Shadows:$' "$work/info"
grep -q '^usage	0x00000002	Monsters$' "$work/info"
test "$(grep -c '	\(bitmap\|shadow\)	' "$work/info")" -eq 36
grep -q '^5	shadow	walking shadow 0	  20 x 8	RAW	8 bit	used$' "$work/info"
"$tool" collection-info "$warrior" --json > "$work/info.json"
test "$(jq '.counts.bitmaps + .counts.shadows' "$work/info.json")" -eq 36
test "$(jq '.bitmaps | length' "$work/info.json")" -eq 36
test "$(jq '.palette | length' "$work/info.json")" -eq 256
test "$(jq '[.palette[] | select(length == 3 and all(.[]; . >= 0 and . <= 255))] | length' "$work/info.json")" -eq 256
test "$(jq -r '.bitmaps[5].kind' "$work/info.json")" = shadow
landinfo=$("$tool" collection-info "$landscape" --json)
test "$(echo "$landinfo" | jq -r '.usage[0]')" = Textures

# optimize: a dry run prints the same changes as the run and leaves the file as it was.
swarm="$work/game/local/collections/sample swarm"
"$tool" collection-info "$swarm" | grep -q '^212 Bitmaps:$'
for mode in --merge --delete-unused --crop-all; do
    cp "$swarm" "$work/opt"
    sum=$(cksum < "$work/opt")
    "$tool" optimize "$work/opt" $mode --dry-run > "$work/dry"
    test "$(cksum < "$work/opt")" = "$sum"
    grep -q '^dry run: the file is unchanged$' "$work/dry"
    "$tool" optimize "$work/opt" $mode --quiet > "$work/done"
    test "$(grep -v '^dry run' "$work/dry")" = "$(cat "$work/done")"
    "$tool" check "$work/opt" > /dev/null
    # Run again, nothing is left to do and nothing is written.
    sum=$(cksum < "$work/opt")
    "$tool" optimize "$work/opt" $mode > "$work/again"
    test "$(cksum < "$work/opt")" = "$sum"
    test "$(wc -l < "$work/again")" -le 2
done
cp "$swarm" "$work/opt"
"$tool" optimize "$work/opt" --delete-unused > "$work/done"
grep -q '^4 unused bitmaps were removed\.$' "$work/done"
test "$(grep -c '^delete	' "$work/done")" -eq 4
test "$("$tool" collection-info "$work/opt" --json | jq '.bitmaps | map(select(.used | not)) | length')" -eq 0
cp "$swarm" "$work/opt"
"$tool" optimize "$work/opt" --crop-all > "$work/done"
grep -q 'Additionally, 1 bitmap was removed due to being completely transparent' "$work/done"
# Shadows are never cropped, so they never shift against their sprites.
test "$("$tool" collection-info "$work/opt" --json | jq '[.bitmaps[] | select(.kind == "shadow" and .width == 20 and .height == 8)] | length')" -eq 26
# A landscape collection is optimised with a warning about the maps that use it.
cp "$landscape" "$work/opt"
"$tool" optimize "$work/opt" --merge --dry-run 2> "$work/warn" > /dev/null
grep -q 'flagged "Textures"' "$work/warn"

# Refusals: bad arguments, a colour map, a file that is not a collection; each leaves
# the file byte-identical.
cp "$warrior" "$work/colormap"
printf '\001' | dd of="$work/colormap" bs=1 seek=54 conv=notrunc 2> /dev/null
cp "$warrior" "$work/refuse"
printf 'not a tag' > "$work/garbage"
for case in "refuse --merge --crop-all" "refuse" "refuse --shrink" "colormap --merge" \
    "colormap --delete-unused" "garbage --merge"; do
    set -- $case
    file="$work/$1"
    shift
    sum=$(cksum < "$file")
    if "$tool" optimize "$file" "$@" > /dev/null 2> "$work/err"; then
        echo "optimize $case was not refused"; exit 1
    fi
    test "$(wc -l < "$work/err")" -eq 1
    test "$(cksum < "$file")" = "$sum"
done
"$tool" optimize "$work/colormap" --merge 2>&1 > /dev/null | grep -q 'is a color map'
"$tool" runtime-size "$landscape" | grep -q '^16 bit po2 => 0.03 MB$'

# sequence-info: views 5-7 of the mirrored walk copy views 3, 2, 1 (bitmap, flipped flag);
# export-sequence writes one file per edited view; hue-preview with every hue change
# switched off draws the palette itself.
"$tool" sequence-info "$warrior" walking --json > "$work/seq.json"
test "$(jq -c '[.sequences[0].frames[0].views[5:8][].mirrorOf]' "$work/seq.json")" = '[3,2,1]'
test "$(jq '[.sequences[0].frames[] | .views[5].bitmap == .views[3].bitmap] | all' "$work/seq.json")" = true
test "$(jq '[.sequences[0].frames[].views[6].flags % 2] | add' "$work/seq.json")" -eq 4
test "$(jq '.sequences | length' "$work/seq.json")" -eq 1
test "$("$tool" sequence-info "$warrior" --json | jq '.sequences | length')" -eq 3
"$tool" sequence-info "$warrior" dying | grep -q '^transfer	Fade Out	1	period 30$'
"$tool" export-sequence "$warrior" walking "$work/walk" > "$work/walk-list"
test "$(wc -l < "$work/walk-list")" -eq 20
test -f "$work/walk/Frame #03, view #04.png"
"$tool" export-sequence "$warrior" walking "$work/nowhere" --format gif 2> /dev/null && exit 1
test ! -e "$work/nowhere"
sum=$(cksum < "$warrior")
"$tool" hue-preview "$warrior" "$work/hues.png" | grep -q '^hue changes applied	0 of 2$'
test "$(cksum < "$warrior")" = "$sum"
if command -v convert > /dev/null; then
    identify "$work/hues.png" | grep -q ' 16x16 '
    identify "$work/walk/Frame #00, view #00.png" > /dev/null
    convert "$work/hues.png" -depth 8 rgb:- | od -An -tu1 -v | tr -s ' ' '\n' | sed '/^$/d' > "$work/drawn"
    jq -r '.palette[][]' "$work/info.json" > "$work/stored"
    cmp -s "$work/drawn" "$work/stored"
fi

echo ok
