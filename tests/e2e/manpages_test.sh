#!/bin/bash
# The man pages the build made from the programs' own help text, rendered by man -l without
# a warning: kel-tool(1) lists every command `kel-tool --help` lists, and no other, each
# with the options its `COMMAND --help` lists; kel(1) lists every option and key
# `kel --help` lists.
set -u
PROGRAM_DIR=$1
MAN_DIR=$2
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kel-man.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "$*"; exit 1; }

render() { # page -> text file; groff's warnings fail the test
    MANWIDTH=200 man --warnings -l "$MAN_DIR/$1.1" >"$WORK/$1.txt" 2>"$WORK/$1.err" ||
        fail "man -l $1.1 failed: $(cat "$WORK/$1.err")"
    [ -s "$WORK/$1.err" ] && fail "man -l $1.1 warns: $(cat "$WORK/$1.err")"
    return 0
}
# The lines of a section: from its heading to the next heading.
section() { awk -v s="$2" '/^[A-Z]/ { on = ($0 == s) ; next } on' "$WORK/$1.txt"; }

render kel-tool
render kel

# kel-tool: the commands of the overview against the entries of COMMANDS (the lines that
# stand at the section's first indent).
KT="$PROGRAM_DIR/kel-tool"
"$KT" --help | awk '/^commands:/ { on = 1; next } on && /^  [^ ]/ { print $1 }' >"$WORK/help.commands"
[ "$(wc -l <"$WORK/help.commands")" -ge 20 ] || fail "kel-tool --help lists too few commands"
section kel-tool COMMANDS | awk '/^       [^ ]/ { print $1 }' >"$WORK/man.commands"
diff "$WORK/help.commands" "$WORK/man.commands" >"$WORK/commands.diff" ||
    fail "kel-tool(1) and kel-tool --help list other commands (< help, > page): $(cat "$WORK/commands.diff")"
for name in sequence-info export-sequence hue-preview mesh-info dmap-export dmap-import; do
    grep -qx "$name" "$WORK/man.commands" || fail "kel-tool(1) lacks $name"
done
# Each command's options, as its --help lists them, in its entry of the page.
section kel-tool COMMANDS >"$WORK/commands.txt"
while read -r name; do
    awk -v c="$name" '/^       [^ ]/ { on = ($1 == c) } on' "$WORK/commands.txt" >"$WORK/entry.txt"
    "$KT" "$name" --help | awk '/^  --/ { print $1 }' | grep -vx -e --quiet -e --verbose |
        while read -r option; do
            grep -qe "$option" "$WORK/entry.txt" || { echo "$name $option"; }
        done >>"$WORK/missing.options"
done <"$WORK/help.commands"
[ -s "$WORK/missing.options" ] && fail "kel-tool(1) lacks options: $(cat "$WORK/missing.options")"
grep -q "A name longer than 31 characters" "$WORK/commands.txt" ||
    fail "kel-tool(1) lacks the details of rename"

# kel: the options and keys of kel --help against OPTIONS and KEYS.
kel_help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$PROGRAM_DIR/kel" --help) || fail "kel --help failed"
for part in options keys; do
    heading=$(tr a-z A-Z <<<"$part")
    awk -v p="$part:" '/^[a-z]+:$/ { on = ($0 == p); next } on && /^  [^ ]/ { sub(/^  /, ""); print }' \
        <<<"$kel_help" >"$WORK/help.$part"
    [ -s "$WORK/help.$part" ] || fail "kel --help lists no $part"
    # A short term shares its line with the text: a term of --help followed by a space,
    # else what comes before two spaces or more.
    section kel "$heading" | awk 'NR == FNR { terms[++n] = $0; next }
        /^       [^ ]/ {
            sub(/^ +/, ""); line = $0; out = line; sub(/  +.*/, "", out)
            for (i = 1; i <= n; i++)
                if (line == terms[i] || index(line, terms[i] " ") == 1) { out = terms[i]; break }
            print out
        }' "$WORK/help.$part" - >"$WORK/man.$part"
    diff "$WORK/help.$part" "$WORK/man.$part" >"$WORK/$part.diff" ||
        fail "kel(1) and kel --help list other $part (< help, > page): $(cat "$WORK/$part.diff")"
done
grep -qx "F10" "$WORK/man.keys" || fail "kel(1) lacks F10"
section kel KEYS | grep -A2 '^       F10' | grep -qi "main menu" && fail "kel(1) says F10 opens the main menu"
echo "1 passed, 0 failed"
