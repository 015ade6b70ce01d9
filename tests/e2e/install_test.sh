#!/bin/bash
# The install, as `make install DESTDIR=... PREFIX=/usr` does it (cmake --install with
# DESTDIR): every file in its place, kel-tool --version, the desktop entry accepted by
# desktop-file-validate, both man pages rendered by man -l, the icons read by ImageMagick;
# then the installed kel, started as a new user, copies the sample game to the user's data
# folder, shows it in the browser (tags kel-tool lists), keeps its preferences in the
# user's configuration folder and writes nothing into the installed tree.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$1
XCLOSE=$2
VERSION=$3
. "$HERE/../support/e2e.sh"
. "$HERE/../faults/fault-helpers.sh"

e2e_begin
DEST="$WORK/dest"
DESTDIR="$DEST" cmake --install "$BUILD" --prefix /usr >"$WORK/install.log" 2>&1 ||
    fail "cmake --install: $(tail -5 "$WORK/install.log")"
for file in bin/kel bin/kel-tool share/kel/res/lantern.kelfont share/kel/res/texturepack \
    share/kel/charmap share/kel/sample/tags share/kel/sample/plugins share/kel/sample/local \
    share/applications/kel.desktop share/icons/hicolor/48x48/apps/kel.png \
    share/icons/hicolor/256x256/apps/kel.png share/man/man1/kel.1 share/man/man1/kel-tool.1; do
    [ -e "$DEST/usr/$file" ] || fail "not installed: /usr/$file"
done
[ -e "$DEST/usr/share/kel/res/prefs.txt" ] && fail "a user's preferences were installed"

KT="$DEST/usr/bin/kel-tool"
[ "$("$KT" --version)" = "kel-tool $VERSION" ] || fail "kel-tool --version: $("$KT" --version)"
[ "$("$DEST/usr/bin/kel" --version)" = "kel $VERSION" ] || fail "kel --version"
desktop-file-validate "$DEST/usr/share/applications/kel.desktop" >"$WORK/validate" 2>&1 ||
    fail "desktop-file-validate: $(cat "$WORK/validate")"
for size in 48 256; do
    identify "$DEST/usr/share/icons/hicolor/${size}x$size/apps/kel.png" | grep -q " ${size}x$size " ||
        fail "the $size pixel icon"
done
for page in kel kel-tool; do
    MANWIDTH=80 man -l "$DEST/usr/share/man/man1/$page.1" >"$WORK/$page.txt" 2>"$WORK/man.err" ||
        fail "man -l $page.1"
    [ -s "$WORK/man.err" ] && fail "man -l $page.1 warns: $(cat "$WORK/man.err")"
    grep -q "^SYNOPSIS" "$WORK/$page.txt" || fail "$page.1 has no synopsis"
    grep -q "$VERSION" "$WORK/$page.txt" || fail "$page.1 lacks the version"
done
grep -q -- "--working-set" "$WORK/kel-tool.txt" || fail "kel-tool.1 lacks the list options"

INSTALLED=$(cd "$DEST" && find . -type f -exec md5sum {} + | sort)
HOMEDIR="$WORK/home"
mkdir -p "$HOMEDIR"
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$HOMEDIR" KEL_BROWSER_LISTING="$WORK/listing" \
    "$DEST/usr/bin/kel" 2>"$WORK/stderr" &
KEL=$!
WIN=$(wait_window Kel) || fail "no window"
wait_first_frame
SAMPLE="$HOMEDIR/.local/share/kel/sample"
[ -d "$SAMPLE/tags" ] && [ -d "$SAMPLE/local" ] || fail "the sample game was not copied"
"$KT" list "$SAMPLE" | cut -f1-3 | sort >"$WORK/tool.list"
[ -s "$WORK/tool.list" ] || fail "kel-tool lists nothing in the sample"
# The browser shows the tags of the groups it does not hide: what kel-tool lists of them.
browser_listing $KEL "$WORK/listing" || fail "no browser listing"
sort "$WORK/listing" >"$WORK/listing.sorted"
grep -q $'^text\tcred\tcredits$' "$WORK/listing.sorted" || fail "the browser lacks text/cred"
[ -z "$(comm -13 "$WORK/tool.list" "$WORK/listing.sorted")" ] ||
    fail "the browser shows tags kel-tool does not list: $(comm -13 "$WORK/tool.list" "$WORK/listing.sorted" | head)"
shot installed-browser
quit_kel "$XCLOSE" 15
PREFS="$HOMEDIR/.config/kel/prefs.txt"
grep -qx "MythPath \"$SAMPLE/\"" "$PREFS" 2>/dev/null || fail "the preferences: $(cat "$PREFS" 2>&1)"
[ "$(cd "$DEST" && find . -type f -exec md5sum {} + | sort)" = "$INSTALLED" ] ||
    fail "the program wrote into the installed tree"
echo "1 passed, 0 failed"
