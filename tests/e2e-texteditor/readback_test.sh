#!/bin/bash
# The real program under Xvfb with a writer fault planted for tests: KEL_TEST_CORRUPT_SAVE=0
# (honoured because KEL_TEST_TRACE is set) inverts the first payload byte of every tag
# file after it is written. The text editor's Control+S must be refused by the save's
# read-back with the box naming the tag and what differed, and the local file must stay
# byte for byte as it was, with no temporary file left beside it.
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM_DIR=$1
XCLOSE=$2
. "$HERE/../support/e2e.sh"

e2e_begin
make_program_folder "$PROGRAM_DIR" "$WORK/kel"
printf 'ShowSplash 0\n' >"$WORK/kel/res/prefs.txt"
TAG="$WORK/kel/local/text/credits"
[ -f "$TAG" ] || fail "the sample game has no local text tag 'credits'"
cp "$TAG" "$WORK/credits.before"

export KEL_TEST_TRACE="$WORK/trace"
export KEL_TEST_CORRUPT_SAVE=0
start_kel
wait_first_frame

# The last group of the tree is "Text": its rows are credits, introduction, Read Me.
xdotool key End
sleep 0.3
xdotool key Return
sleep 0.3
xdotool key Down
sleep 0.5
xdotool key Return
wait_trace $'window-opened\tcredits' || fail "the editor did not open"
sleep 0.5
xdotool type --delay 40 "Edited. "
sleep 0.3
xdotool key ctrl+s
wait_trace_part "it would not read back as it was written" || fail "no refusal was shown"
sleep 0.5
shot readback-refused
cmp "$TAG" "$WORK/credits.before" || fail "the tag file changed"
LEFT=$(ls -A "$WORK/kel/local/text" | grep -c '^\.kel-tmp' || true)
[ "$LEFT" = 0 ] || fail "a temporary file was left"
xdotool key Return
sleep 0.5
kill -0 $KEL 2>/dev/null || fail "the program ended"

grep -a $'^message\tError\t' "$WORK/trace" | grep -aqF \
    "The save operation could not be completed.\\n'credits': it would not read back as it was written (line 1, character 1: " ||
    fail "the box does not name the tag and the difference: $(grep -a message "$WORK/trace")"
grep -aqxF $'answer\tError\tOK' "$WORK/trace" || fail "the box was not answered by OK"
grep -aq $'^saved\t' "$WORK/trace" && fail "the trace says the tag was saved"
echo "1 passed, 0 failed"
