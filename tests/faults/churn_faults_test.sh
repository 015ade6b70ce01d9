#!/bin/bash
# 1,000 random file operations from a shell on the local folder while the real program
# runs under Xvfb: tag files added, replaced in place and by a rename, deleted and
# re-created, as fast as the shell goes. The program stays up, and after Tools > Reload
# Local Folder its browser lists exactly what `kel-tool list` lists.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
FAULTGEN=$2
KT="$PROGRAM_DIR/kel-tool"
. "$HERE/../support/e2e.sh"
. "$HERE/fault-helpers.sh"

WORK=$(mktemp -d /tmp/kel-faults-XXXXXX)
KEL=
trap '[ -n "$KEL" ] && kill -KILL $KEL 2>/dev/null; stop_display; rm -rf "$WORK"' EXIT
fail() {
    echo "FAIL: $*"
    [ -s "$WORK/stderr" ] && cat "$WORK/stderr"
    [ -n "${KEL_SCREENSHOT_DIR:-}" ] && import -window root "$KEL_SCREENSHOT_DIR/faults-churn-failed.png"
    exit 1
}

start_display || exit 1
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"
TEXT="$WORK/kel/local/text"
UNITS="$WORK/kel/local/units"
# Two versions of 60 tags (same ids and names, other payloads) to copy from.
"$FAULTGEN" tags "$WORK/pool/a" text 60 300 0 0 || fail "faultgen"
"$FAULTGEN" tags "$WORK/pool/b" text 60 900 0 1 || fail "faultgen"
"$FAULTGEN" tags "$WORK/pool/u" unit 30 200 100 0 || fail "faultgen"
mkdir -p "$TEXT" "$UNITS"

XDG_STATE_HOME="$WORK/state" KEL_BROWSER_LISTING="$WORK/listing" "$WORK/kel/kel" 2>"$WORK/stderr" &
KEL=$!
wait_window Kel >/dev/null || fail "no window"
wait_drawn "$WORK/start.png" || fail "nothing drawn"

operations() {
    RANDOM=13
    local counts=(0 0 0 0 0) i n name version u folder src
    for i in $(seq 1000); do
        n=$(printf '%06d' $((RANDOM % 60)))
        name="tag $n"
        version=$([ $((RANDOM % 2)) = 0 ] && echo a || echo b)
        if [ $((i % 7)) = 0 ]; then
            # Now and then a tag of another group.
            u=$(printf '%06d' $((100 + RANDOM % 30)))
            folder=$UNITS src="$WORK/pool/u/tag $u" name="tag $u"
        else
            folder=$TEXT src="$WORK/pool/$version/$name"
        fi
        case $((RANDOM % 5)) in
        0) [ -e "$folder/$name" ] || cp "$src" "$folder/$name"; counts[0]=$((counts[0] + 1)) ;;
        1) cp "$src" "$folder/$name"; counts[1]=$((counts[1] + 1)) ;; # replaced in place
        2) cp "$src" "$folder/.incoming" && mv "$folder/.incoming" "$folder/$name"
           counts[2]=$((counts[2] + 1)) ;;                                # replaced by a rename
        3) rm -f "$folder/$name"; counts[3]=$((counts[3] + 1)) ;;
        4) rm -f "$folder/$name"; cp "$src" "$folder/$name"; counts[4]=$((counts[4] + 1)) ;;
        esac
        # Let the program see some states in between.
        [ $((i % 10)) = 0 ] && sleep 0.05
    done
    echo "  operations: ${counts[0]} added, ${counts[1]} replaced in place," \
        "${counts[2]} replaced by a rename, ${counts[3]} deleted, ${counts[4]} re-created"
}

# The operations run while the program reloads its local folder again and again, so that
# it reads files as they come and go.
operations >"$WORK/operations" &
OPS=$!
RELOADS=0
while kill -0 $OPS 2>/dev/null; do
    reload_local_folder
    RELOADS=$((RELOADS + 1))
    sleep 0.3
    kill -0 $KEL 2>/dev/null || fail "the program ended during the operations"
done
wait $OPS
cat "$WORK/operations"
echo "  $RELOADS reloads during the operations"
sleep 0.5
kill -0 $KEL 2>/dev/null || fail "the program ended during the operations"
"$KT" list "$WORK/kel" | cut -f1-3 | sort >"$WORK/tool.list"

reload_local_folder
sleep 2
kill -0 $KEL 2>/dev/null || fail "the program ended on the reload"
[ -n "${KEL_SCREENSHOT_DIR:-}" ] && import -window root "$KEL_SCREENSHOT_DIR/faults-churn-reloaded.png"
# The new browser shows the groups without an editor (objects, say) again only after Control+T.
browser_listing $KEL "$WORK/listing" || fail "no listing from the program"
if ! grep -q '^obje' "$WORK/listing"; then
    xdotool key ctrl+t
    sleep 0.5
    browser_listing $KEL "$WORK/listing" || fail "no listing from the program"
fi
listing_matches $KEL "$WORK/listing" "$WORK/tool.list" ||
    fail "the browser lists other tags than kel-tool: $(diff "$WORK/tool.list" "$WORK/listing.sorted")"
echo "  $(grep -c $'\ttag 0000' "$WORK/listing.sorted" || true) churned text tags and" \
    "$(wc -l <"$WORK/listing.sorted") tags in all listed alike"

# Without a reload: a tag file a shell adds, then removes, shows in the browser, then
# leaves it, within a second each time.
rm -f "$TEXT"/*
sleep 1
"$FAULTGEN" tags "$WORK/pool/late" text 1 300 0 0 || fail "faultgen"
cp "$WORK/pool/late/tag 000000" "$TEXT/late arrival"
sleep 1
browser_listing $KEL "$WORK/listing" || fail "no listing from the program"
grep -q $'^text\t[^\t]*\ttag 000000$' "$WORK/listing" ||
    fail "a tag file added by a shell is not listed within a second: $(grep '^text' "$WORK/listing")"
rm -f "$TEXT/late arrival"
sleep 1
browser_listing $KEL "$WORK/listing" || fail "no listing from the program"
grep -q $'^text\t[^\t]*\ttag 000000$' "$WORK/listing" &&
    fail "a tag file removed by a shell is still listed after a second"
echo "passed"
