#!/bin/bash
# "Show Copies" and "Revert To Archived" in the real program on the sample game folder:
# - Control+L on "credits" (a text tag with a local file over three archived copies)
#   lists the copies kel-tool list --all-copies lists, in its order, with the same winner
#   and reasons (the window's rows come from the test trace);
# - "Revert To Archived" on the local copy asks, then deletes that one file: every other
#   file of the local folder is unchanged; the window then lists what kel-tool lists for
#   the folder as it now is, and the browser's row turns from orange to white.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

e2e_begin 1280x1024x24
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"
TOOL="$PROGRAM_DIR/kel-tool"
LOCAL_FILE="$WORK/kel/local/text/credits"
[ -f "$LOCAL_FILE" ] || fail "the sample game has no local text 'credits'"

# kel-tool's copies of text/cred as "winner location kind size reason" lines.
tool_copies() {
    "$TOOL" list --all-copies "$WORK/kel" |
        awk -F'\t' '$1 != "" { mine = ($1 == "text" && $2 == "cred") }
                    $1 == "" && mine && $2 == "copy" {
                        reason = $7; winner = (reason ~ /^wins /) ? "yes" : "";
                        sub(/^[a-z]+ \(/, "", reason); sub(/\)$/, "", reason);
                        print winner "\t" $3 "\t" $4 "\t" $6 "\t" reason }'
}
# The rows of the last table the copies window reported, in the same form.
window_copies() {
    awk -F'\t' '$1 == "table" && $2 == "Copies of credits" { n = 0; delete rows }
                $1 == "row" && $2 == "Copies of credits" {
                    rows[n++] = $3 "\t" $4 "\t" $5 "\t" $8 "\t" $10 }
                END { for (i = 0; i < n; ++i) print rows[i] }' "$KEL_TEST_TRACE"
}
row_colour() {
    browser_listing $KEL "$WORK/listing" || fail "no listing from the program"
    awk -F'\t' '$1 == "text" && $2 == "cred" { print $4 }' "$WORK/listing"
}
local_sums() {
    (cd "$WORK/kel/local" && find . -type f -exec md5sum {} + | sort -k2)
}

tool_copies >"$WORK/tool-before"
[ "$(wc -l <"$WORK/tool-before")" -ge 3 ] || fail "kel-tool lists too few copies: $(cat "$WORK/tool-before")"
local_sums >"$WORK/sums-before"

export KEL_TEST_TRACE="$WORK/trace" KEL_BROWSER_LISTING="$WORK/listing"
export KEL_BROWSER_LISTING_COLOUR=1
start_kel
wait_first_frame
[ "$(row_colour)" = ff9000 ] || fail "the credits row is not orange before: $(cat "$WORK/listing")"

# The filter leaves one row; a click selects it and Control+L lists its copies.
xdotool key --window "$WIN" ctrl+f
xdotool type --window "$WIN" --delay 30 credits
sleep 0.5
click_at 580 176
xdotool key --window "$WIN" ctrl+l
wait_trace $'window-opened\tCopies of credits'
shot copies
window_copies >"$WORK/window-before"
diff "$WORK/tool-before" "$WORK/window-before" >"$WORK/diff" ||
    fail "the window's copies differ from kel-tool's: $(cat "$WORK/diff")"
head -1 "$WORK/window-before" | grep -q $'^yes\tlocal folder\tlocal\t' ||
    fail "the local copy is not the winner listed first: $(cat "$WORK/window-before")"
[ "$(head -1 "$WORK/window-before" | cut -f4)" = $(($(stat -c %s "$LOCAL_FILE") - 64)) ] ||
    fail "the local copy's size is not its file's payload"

# The local copy is selected; "Revert To Archived" asks, Enter answers "Revert". (The
# window is as wide as its columns, which fill the screen: it stands at the left edge.)
click_at 390 371
wait_trace_part $'message\tRevert To Archived\tDelete the local file of \'credits\''
xdotool key Return
wait_trace $'answer\tRevert To Archived\tRevert'
sleep 0.5
shot reverted
[ -e "$LOCAL_FILE" ] && fail "the local file is still there"
local_sums >"$WORK/sums-after"
grep -v ' ./text/credits$' "$WORK/sums-before" | diff - "$WORK/sums-after" >"$WORK/diff" ||
    fail "other files of the local folder changed: $(cat "$WORK/diff")"
tool_copies >"$WORK/tool-after"
window_copies >"$WORK/window-after"
diff "$WORK/tool-after" "$WORK/window-after" >"$WORK/diff" ||
    fail "after reverting, the window's copies differ from kel-tool's: $(cat "$WORK/diff")"
grep -q $'^yes\tPatch 1.3\t' "$WORK/window-after" ||
    fail "the archived copy does not win: $(cat "$WORK/window-after")"
[ "$(row_colour)" = ffffff ] || fail "the credits row is not white after: $(cat "$WORK/listing")"

quit_kel "$XCLOSE"
echo "1 passed, 0 failed"
