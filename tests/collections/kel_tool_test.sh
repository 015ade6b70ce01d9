#!/bin/sh
# kel-tool's collection commands on the sample collections: each survives `check`, its
# bitmaps export to files ImageMagick reads, a plate of a sequence exports, and images
# import back into a copy, which still passes `check`.
#   kel_tool_test.sh KEL_TOOL SAMPLEGAME
set -eu
tool=$1
samplegame=$2
work=$(mktemp -d /tmp/kel-collections-tool.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$samplegame" "$work/game/" > /dev/null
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
"$tool" export-plate "$warrior" no-such-sequence "$work/none.png" 2> /dev/null && exit 1
cp "$warrior" "$work/copy"
"$tool" import-bitmaps "$work/copy" "$work/bitmaps/idle 0-0.bmp" "$work/walk.png" > "$work/added"
grep -q '^36 idle 0-0$' "$work/added"
grep -q '^37 walk$' "$work/added"
"$tool" check "$work/copy" | grep -q '38 bitmaps'
# A file that is not an image changes nothing.
cp "$work/copy" "$work/before"
"$tool" import-bitmaps "$work/copy" "$work/list" 2> /dev/null && exit 1
cmp -s "$work/copy" "$work/before"
# Exported file names: bitmaps named alike (ignoring case) or with nothing usable left get
# their index; separators, colons and leading dots never reach the file system.
cp "$warrior" "$work/names"
odd='..dots:a\b'
for f in twice TWICE "$odd" '..'; do cp "$work/bitmaps/idle 0-0.bmp" "$work/$f.bmp"; done
"$tool" import-bitmaps "$work/names" "$work/twice.bmp" "$work/twice.bmp" "$work/TWICE.bmp" \
    "$work/$odd.bmp" "$work/...bmp" > /dev/null
mkdir "$work/named"
"$tool" export-bitmaps "$work/names" "$work/named/inner" > "$work/named-list"
test "$(ls "$work/named/inner" | wc -l)" -eq 41
test "$(ls "$work/named")" = inner
for f in "twice 36" "twice 37" "TWICE 38" "dots_a_b" "bitmap 40"; do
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
echo ok
