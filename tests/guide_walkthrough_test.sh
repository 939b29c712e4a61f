#!/usr/bin/env bash
# Runs the user guide's walkthrough as a reader would: every code block
# marked <!-- walkthrough --> in docs/guide.md, in order, in one empty
# folder, with the razi under test first on PATH. Each command must succeed;
# at the end the discs the walkthrough made must pass razi inspect.
#
#   tests/guide_walkthrough_test.sh docs/guide.md BINDIR
set -euo pipefail
guide=$(realpath "$1")
bin=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }

# The marked blocks, one after another; a mark stands alone on its line,
# right before its block.
awk '
  marked && /^```/ { if (inside) { inside = 0; marked = 0 } else inside = 1; next }
  inside { print; next }
  /^<!-- walkthrough -->$/ { marked = 1; next }
  marked && !/^$/ { print FILENAME ":" FNR ": a walkthrough mark not right before a code block" > "/dev/stderr"; exit 1 }
' "$guide" > "$work/walkthrough.sh"
blocks=$(grep -c '^<!-- walkthrough -->$' "$guide" || true)
[ "$blocks" -gt 0 ] || fail "$guide marks no walkthrough"
commands=$(grep -c -v -E '^[[:space:]]*(#|$)' "$work/walkthrough.sh" || true)
[ "$commands" -gt 0 ] || fail "the walkthrough's $blocks blocks hold no command"

mkdir "$work/reader"
cd "$work/reader"
# Each command is shown as it runs, so that a failure names it.
PATH="$bin:$PATH" PS4='+ ' bash -x -e -u -o pipefail "$work/walkthrough.sh" > "$work/out" 2>&1 ||
  fail "a command of the walkthrough failed:
$(tail -n 20 "$work/out")"

# What the walkthrough made is what the guide says it makes.
for disc in disc mine trip; do
  [ -f "$disc/RAZI.cue" ] || fail "the walkthrough made no disc in $disc"
  "$bin/razi" inspect "$disc" > /dev/null || fail "the disc in $disc does not pass razi inspect"
done
[ -f hand/0.BIN ] || fail "the frames and sound made by hand gave no track"
echo "the guide's walkthrough: $commands commands in $blocks blocks ran"
