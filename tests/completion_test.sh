#!/usr/bin/env bash
# The bash completion of razi, run by bash itself as it completes a command
# line: COMP_WORDS and COMP_CWORD set as bash sets them, COMPREPLY read back.
# Each command's options and their values are those razi's help gives.
#
#   tests/completion_test.sh PATH/TO/razi.bash PATH/TO/razi
set -uo pipefail
completion="$(realpath "$1")"
razi="$(realpath "$2")"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT

# shellcheck source=/dev/null
source "$completion"

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# The completions of a command line whose last word is being completed, as
# bash splits it into words (an "=" is a word of its own), sorted, one line.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _razi
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

# expect "WANTED" WORD... : the completions of the words are WANTED (sorted).
expect() {
  local wanted="$1" got
  shift
  got="$(complete_words "$@")"
  [ "$got" = "$wanted" ] || fail "'$*': wanted '$wanted', got '$got'"
}

# A folder to complete in: folders, files, and names that hold spaces and a
# wildcard.
mkdir -p "$tree/here/disc one" "$tree/here/dvd" "$tree/here/*"
touch "$tree/here/song.mp3" "$tree/here/video file.mp4" "$tree/here/disc.txt"
cd "$tree/here" || exit 1

all="* disc one disc.txt dvd song.mp3 video file.mp4"
folders="* disc one dvd"

# Commands, the help's command, the options' values, folders and files.
expect "burn"                                   razi bu
expect "help"                                   razi help he
expect "help"                                   razi --help he
expect "convert"                                razi help conv
expect ""                                       razi help convert ""
expect "$folders"                               razi convert ""
expect "disc one"                               razi convert "disc "
expect "$folders"                               razi new ""
expect "$folders"                               razi finalize ""
expect "$folders"                               razi burn --speed 4 ""
expect "$folders"                               razi sample --frames 30 ""
expect "$all"                                   razi prepare ""
expect "$all"                                   razi prepare video.mp4 ""
expect "$all"                                   razi prepare a.jpg b.jpg ""
expect "$all"                                   razi prepare --fit crop video.mp4 ""
expect "$all"                                   razi prepare --fit = crop video.mp4 ""
expect "$all"                                   razi prepare --fit=crop video.mp4 ""
expect "$all"                                   razi prepare --force video.mp4 ""
expect "$all"                                   razi prepare --audio song.mp3 video.mp4 ""
expect "as-is auto full"                        razi disc --levels ""
expect "$all"                                   razi disc --list ""
expect "$all"                                   razi prepare --audio ""
expect "$folders"                               razi disc ""
expect "$all"                                   razi disc --plan disc ""
expect "$all"                                   razi disc disc video.mp4 ""
expect "$all"                                   razi extract ""
expect "$folders"                               razi extract 1.BIN ""
expect "$all"                                   razi inspect 1.BIN ""
expect "$all"                                   razi preview ""
expect "$all"                                   razi preview 1.BIN ""
expect ""                                       razi preview 1.BIN out.png ""
expect "$all"                                   razi preview --video out.mp4 ""
expect ""                                       razi preview --video out.mp4 disc ""
expect "--fit"                                  razi prepare --fi
expect "--dry-run"                              razi burn --dr
expect "--help"                                 razi convert --
expect "$all"                                   razi prepare -- ""
expect "$all"                                   razi prepare -- -odd.mp4 ""
expect ""                                       razi prepare -- --fi
expect "crop"                                   razi prepare --fit c
expect "crop"                                   razi prepare --fit = c
expect "crop pad stretch"                       razi prepare --fit =
expect "--fit=crop"                             razi prepare --fit=c
expect "shorten stretch"                        razi disc --fit s
expect "diffusion none ordered"                 razi disc --dither ""
expect "none shaped triangular"                 razi prepare --audio-dither ""
expect "-16 -23 off"                            razi prepare --loudness ""
expect "black skip"                             razi preview --video out.mp4 --filler ""
expect "--filler=skip"                          razi preview --filler=s
expect ""                                       razi burn --speed ""
expect ""                                       razi prepare --start ""
expect ""                                       razi preview --every ""

# The CD devices of a /dev: its sr and cdrom devices, not its disks.
dev="$tree/dev"
mkdir "$dev"
touch "$dev/sr0" "$dev/sr1" "$dev/cdrom" "$dev/cdrw" "$dev/sda" "$dev/sda1" "$dev/srx" "$dev/null"
got="$(_razi_cd_devices "$dev" | sort | tr '\n' ' ')"
[ "$got" = "$dev/cdrom $dev/cdrw $dev/sr0 $dev/sr1 " ] || fail "the CD devices of $dev: got '$got'"
[ -z "$(_razi_cd_devices "$tree/none")" ] || fail "a /dev without CD devices offered some"
# --device offers those of this machine's /dev, and no files of the folder.
devices="$(_razi_cd_devices /dev | sort | tr '\n' ' ' | sed 's/ $//')"
expect "$devices"                               razi burn --device ""
expect "$devices"                               razi burn --device = ""
expect "$folders"                               razi burn --device /dev/sr0 ""

# Every command of razi's overview, with the options its help gives: after
# "--", those and --help; an option given a value (--fit pad|crop|stretch)
# has that value's words, and one given a value of its own (N, FILE) takes
# the word after it.
commands=0
while read -r command; do
  commands=$((commands + 1))
  expect "$command" razi "$command"
  help="$("$razi" help "$command")" || fail "razi help $command failed"
  options="$(grep -o '^  --[a-z-]*' <<<"$help" | sed 's/^  //' | sort)"
  # shellcheck disable=SC2086 # the options, one a word
  expect "$(printf '%s\n' $options --help | sort | tr '\n' ' ' | sed 's/ $//')" razi "$command" --
  for option in $options; do
    value="$(grep -o "^  $option [^ ]*" <<<"$help" | sed "s/^  $option //")"
    values="$(_razi_values "$command" "$option")"
    if [ -z "$value" ]; then
      [ -z "$values" ] || fail "razi $command $option is a flag, yet completes values '$values'"
    elif [ -z "$values" ]; then
      fail "razi $command $option takes $value, yet completes as a flag"
    elif [[ $value == *"|"* ]]; then
      for word in ${value//|/ }; do
        [[ $word =~ ^[a-z]+$ ]] || continue
        [[ " $values " == *" $word "* ]] || fail "razi $command $option: '$word' is not completed"
      done
    fi
  done
done < <("$razi" help | grep -o '^  [a-z]*' | sed 's/^  //' | grep . | sort -u)
[ "$commands" -ge 9 ] || fail "razi's overview was not read: $commands commands"

[ "$failures" -eq 0 ] || exit 1
echo "razi's completion completes as razi's help says"
