#!/usr/bin/env bash
# tests/windows/read-only-folder.sh RAZI_EXE ZEZOREDUZ_EXE WINDOW_TESTS_EXE
#
# A program folder that lets no file be made in it, as one unzipped under
# Program Files or on a read-only share: razi.exe convert and finalize, and
# the window's Convert and Finalize Disc, say at once that the folder may not
# be written, not that another conversion holds it, and write nothing; razi.exe
# burn, which only reads, checks the disc there all the same. The folder holds
# a finished disc, a workspace that would convert, and the window program.
#
# razi.exe runs in the Wine prefix WINEPREFIX, the window on a display of its
# own in ZEZOREDUZ_WINDOW_PREFIX (see scripts/wine-xvfb-run). Run as root it
# makes the folder immutable (chattr +i), else it takes away the write
# permission; where neither keeps a file out, it exits 77 (skipped).
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: tests/windows/read-only-folder.sh RAZI_EXE ZEZOREDUZ_EXE WINDOW_TESTS_EXE" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")/../.." && pwd)"
razi=$1 window_program=$2 window_tests=$3

work=$(mktemp -d)
disc=$work/disc
lock() { if [ "$(id -u)" -eq 0 ]; then chattr +i "$disc"; else chmod a-w "$disc"; fi; }
unlock() { if [ "$(id -u)" -eq 0 ]; then chattr -i "$disc"; else chmod u+w "$disc"; fi; }
# shellcheck disable=SC2317  # run by the trap
finish() {
  unlock 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

"$here/scripts/wine-run" "$razi" sample "Z:${disc//\//\\}" --frames 60 >/dev/null
for command in convert finalize; do
  "$here/scripts/wine-run" "$razi" "$command" "Z:${disc//\//\\}" >/dev/null
done
cp "$window_program" "$disc/"
before=$(cd "$disc" && find . | sort)
if ! lock 2>/dev/null || touch "$disc/probe" 2>/dev/null; then
  echo "this machine cannot make a folder that takes no file here: skipped"
  exit 77
fi

failed=0
native="Z:${disc//\//\\}"
expected="razi: error: Program folder not writable! Could not work in the program folder $native: Permission denied. Nothing was written. Copy the folder to one you may write in, then work there."
for command in convert finalize; do
  status=0
  err=$("$here/scripts/wine-run" "$razi" "$command" "$native" 2>&1 >/dev/null) || status=$?
  if [ "$status" -ne 1 ] || [ "$err" != "$expected" ]; then
    echo "razi.exe $command: exit status $status, said:"
    echo "  $err"
    echo "expected exit status 1 and:"
    echo "  $expected"
    failed=1
  fi
done

status=0
out=$("$here/scripts/wine-run" "$razi" burn "$native" 2>&1) || status=$?
if [ "$status" -ne 0 ] || ! grep -q 'RAZI.cue' <<<"$out"; then
  echo "razi.exe burn: exit status $status, said:"
  echo "$out"
  echo "expected exit status 0 and the advice on burning RAZI.cue"
  failed=1
fi

WINEPREFIX=${ZEZOREDUZ_WINDOW_PREFIX:-$here/build-windows/wine-window} ZEZOREDUZ_READ_ONLY_FOLDER=$native \
  "$here/scripts/wine-xvfb-run" "$window_tests" AFolderThatTakesNoFileSaysSo ||
  failed=1

if [ "$(cd "$disc" && find . | sort)" != "$before" ]; then
  echo "the folder changed"
  failed=1
fi
exit "$failed"
