#!/bin/bash
# screenshots.sh PROGRAMDIR OUTDIR: the user guide's screenshots, taken under a private
# Xvfb display from the sample game folder (`make screenshots` writes them into docs/).
# One line per window below: the picture's name and the tags whose editors are open in it
# (KEL_OPEN_TAGS); a window whose editor does not exist yet is skipped with a note. With
# SCALE set, the program runs at that interface scale (KEL_SCALE), in a window as many
# times larger.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$(cd "$1" && pwd)
OUT=$(mkdir -p "$2" && cd "$2" && pwd)
. "$HERE/../tests/support/e2e.sh"

# Room for the one picture at the interface scale 2; the others are cut to the window.
e2e_begin 2048x1536x24
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"

# shoot NAME [GROUP/ID,...]: starts the program with those editors open and keeps the
# screen as OUTDIR/NAME.png.
shoot() {
    local name=$1 tags=${2:-} scale=${SCALE:-1}
    : >"$WORK/trace"
    KEL_SCALE=$scale KEL_TEST_TRACE="$WORK/trace" KEL_OPEN_TAGS="$tags" start_kel
    wait_first_frame
    sleep 1
    if [ -n "$tags" ] && ! grep -v $'\tArchive Browser' "$WORK/trace" | grep -q '^window-opened'; then
        echo "skipped $name: no editor window opened for $tags"
    elif grep -q '^message' "$WORK/trace"; then
        echo "skipped $name: $(grep '^message' "$WORK/trace" | head -1 | cut -f2-3)"
    else
        import -window root -crop $((1024 * scale))x$((768 * scale))+0+0 +repage \
            "$OUT/$name.png" && echo "$OUT/$name.png"
    fi
    kill $KEL 2>/dev/null
    wait $KEL 2>/dev/null
    KEL=
}

shoot browser
SCALE=2 shoot browser-scale-2
shoot text-editor text/read
shoot collection .256/swar
shoot detail-texture dtex/rock
shoot detail-map dmap/hill
shoot sound soun/chim
shoot geometry geom/pyra
