#!/usr/bin/env bash
# tests/windows/compare-razi.sh LINUX_RAZI WINDOWS_RAZI
#
# Runs the same razi commands with the Linux program and with the Windows
# one (under Wine, through scripts/wine-run), each in a folder of its own,
# and fails unless after every command both folders hold byte for byte the
# same files (samples, tracks, cue sheets, fillers, pictures, audio), both
# exited with the same status, and both said the same on stdout and stderr
# but for their paths' separators, the path each was started by, the one
# line after finalizing that names the system, and how a usage error points
# to the help (in single quotes on Linux, which Windows' command prompt does
# not take). Prints each command, and the first difference found.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: tests/windows/compare-razi.sh LINUX_RAZI WINDOWS_RAZI" >&2
  exit 2
fi
linux_razi=$(realpath "$1")
windows_razi=$(realpath "$2")
wine_run="$(cd "$(dirname "$0")/../.." && pwd)/scripts/wine-run"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lin=$work/linux
win=$work/windows
mkdir "$lin" "$win"
# Wine shows the host's files as drive Z:.
win_native="Z:${win//\//\\}"

failed=0
step=0

fail() {
  echo "  DIFFERENT: $*" >&2
  failed=1
}

# What a program said, with its folder written as @, "/" as separators, and
# itself, which each names as it was started in the commands it prints, as
# razi.
normalize_linux() { sed -e "s|$linux_razi|razi|g" -e "s|$lin|@|g"; }
normalize_windows() {
  local root=${win_native//\\/\\\\} program="Z:${windows_razi//\//\\}"
  sed -e "s|${program//\\/\\\\}|razi|g" -e "s|$root|@|g" -e 's|\\|/|g' \
    -e 's|^Check it and see how to burn it with: razi burn |Burn it on Linux with: razi burn |' \
    -e "s|; for help, run: \(.*\)\$|; see '\1'|"
}

# Both folders must hold the same entries with the same bytes.
compare_folders() {
  local names
  if ! diff <(cd "$lin" && find . -mindepth 1 -printf '%y %p\n' | sort) \
            <(cd "$win" && find . -mindepth 1 -printf '%y %p\n' | sort) >"$work/names.diff"; then
    fail "the folders hold different entries:"
    sed 's/^/    /' "$work/names.diff" >&2
    return
  fi
  names=$(cd "$lin" && find . -type f | sort)
  while IFS= read -r name; do
    [ -n "$name" ] || continue
    if ! cmp -s "$lin/$name" "$win/$name"; then
      fail "$name: $(cmp "$lin/$name" "$win/$name" 2>&1 | head -n 1)"
    fi
  done <<<"$names"
}

# run_both ARG...: runs razi ARG... with both programs, "@" in an argument
# standing for the folder of each. Then compares what they did.
run_both() {
  step=$((step + 1))
  echo "[$step] razi $*"
  local linux_args=() windows_args=() arg status_linux=0 status_windows=0
  for arg in "$@"; do
    if [[ $arg == @* ]]; then
      linux_args+=("$lin${arg#@}")
      local rest=${arg#@}
      windows_args+=("$win_native${rest//\//\\}")
    else
      linux_args+=("$arg")
      windows_args+=("$arg")
    fi
  done
  (cd "$lin" && "$linux_razi" "${linux_args[@]}") >"$work/out.linux" 2>"$work/err.linux" || status_linux=$?
  run_windows() {
    status_windows=0
    (cd "$win" && "$wine_run" "$windows_razi" "${windows_args[@]}") >"$work/out.windows" 2>"$work/err.windows" ||
      status_windows=$?
  }
  run_windows
  # Once in many runs a start under Wine has ended with status 1 and not a
  # word, where razi.exe says why whenever it fails. Such a silent failure,
  # where razi said something, is run once more: a fault of razi.exe's own
  # shows again, and is compared as usual.
  if [ "$status_windows" -ne 0 ] && [ ! -s "$work/out.windows" ] && [ ! -s "$work/err.windows" ] &&
     { [ -s "$work/out.linux" ] || [ -s "$work/err.linux" ]; }; then
    echo "  razi.exe ended with $status_windows and said nothing; running it once more" >&2
    run_windows
  fi
  [ "$status_linux" -eq "$status_windows" ] ||
    fail "exit status $status_linux on Linux, $status_windows on Windows"
  local stream
  for stream in out err; do
    if ! diff <(normalize_linux <"$work/$stream.linux") <(normalize_windows <"$work/$stream.windows") \
      >"$work/$stream.diff"; then
      fail "std$stream (< Linux, > Windows):"
      sed 's/^/    /' "$work/$stream.diff" >&2
    fi
  done
  compare_folders
}

# in_both COMMAND...: runs a shell command in each folder, changing both alike.
in_both() {
  (cd "$lin" && "$@")
  (cd "$win" && "$@")
}

# Two tracks from one sample, the disc finalized twice.
run_both sample @/disc --frames 40
run_both convert @/disc
run_both convert @/disc
run_both finalize @/disc
run_both finalize @/disc
# A third track after finalizing takes the filler's place; finalized again,
# without pregaps.
in_both rm -r disc/Files
run_both sample @/disc --frames 12
run_both convert @/disc
run_both finalize --no-pregap @/disc
run_both finalize @/disc

# Checking the disc and its parts.
run_both inspect @/disc
run_both inspect @/disc/0.BIN @/disc/RAZI.cue @/disc/3.BIN
run_both preview @/disc/0.BIN @/sheet.png
run_both preview @/disc/1.BIN @/sheet.png --every 3
run_both preview --force @/disc/2.BIN @/sheet.png --every 2
run_both preview @/disc @/disc-sheet.png
run_both preview --force @/disc/Files @/disc-sheet.png
run_both preview @/disc/RAZI.cue @/disc-sheet.svg
run_both extract @/disc/0.BIN @/out
run_both extract @/disc/2.BIN @/out

# Damaged tracks: a whole group of frame 0 zeroed, marker and all, and a
# track cut short. Found, and nothing extracted or drawn from them.
in_both cp disc/1.BIN bad.BIN
in_both dd if=/dev/zero of=bad.BIN bs=4 seek=1250 count=1 conv=notrunc status=none
in_both cp disc/1.BIN short.BIN
in_both truncate -s -1 short.BIN
run_both inspect @/bad.BIN @/short.BIN
run_both extract @/bad.BIN @/bad
run_both extract @/short.BIN @/short
run_both preview @/bad.BIN @/bad.png

# Refusals and command lines that cannot be used.
in_both mkdir empty
run_both convert @/empty
run_both finalize @/empty
run_both preview @/empty @/x.png
run_both convert @/missing
run_both finalize @/out
run_both sample
run_both frobnicate
run_both inspect
run_both preview --every 0 @/disc/0.BIN @/x.png
run_both preview --video @/sheet.png @/disc/0.BIN
run_both preview --video @/disc/RAZI.cue --force @/disc
run_both preview --video @/disc/0.BIN --force @/disc/Files
run_both preview --video @/v.mkv @/disc
run_both help preview
run_both help convert
run_both --version

if [ "$failed" -ne 0 ]; then
  echo "razi.exe and razi differ (see above)" >&2
  exit 1
fi
echo "razi.exe and razi agree on all $step commands"
