# bash completion for razi, the RAZI disc tool.

# The CD devices in the folder $1 (/dev): sr0, sr1, ... and cdrom, cdrw, ...
_razi_cd_devices() {
  local device
  for device in "$1"/sr[0-9]* "$1"/cdrom* "$1"/cdrw* "$1"/dvd*; do
    [ -e "$device" ] && printf '%s\n' "$device"
  done
}

# The values of the option $2 of the command $1, one a word; "-" for an
# option that takes a value of its own (a number, a time); nothing for a flag.
_razi_values() {
  case "$1 $2" in
    "prepare --fit") echo "pad crop stretch" ;;
    "disc --fit") echo "pad crop stretch shorten drop" ;;
    "prepare --dither" | "disc --dither") echo "ordered diffusion none" ;;
    "prepare --audio-dither" | "disc --audio-dither") echo "triangular shaped none" ;;
    "prepare --loudness" | "disc --loudness") echo "-16 -23 off" ;;
    "prepare --deinterlace" | "disc --deinterlace") echo "auto on off" ;;
    "prepare --fade" | "disc --fade" | "prepare --sharpen" | "disc --sharpen") echo "on off" ;;
    "prepare --levels" | "disc --levels") echo "auto full as-is" ;;
    "prepare --crop" | "disc --crop") echo "top bottom left right middle" ;;
    "preview --filler") echo "black skip" ;;
    "prepare --audio" | "disc --audio" | "disc --audio-across" | "disc --list" | "disc --write-list" | \
      "preview --video") echo "@file" ;;
    "burn --device") echo "@device" ;;
    "prepare --start" | "prepare --duration" | "prepare --frames" | "disc --audio-across-from" | "preview --every" | \
      "burn --speed" | "sample --frames") echo "-" ;;
  esac
}

# What the positional argument number $2 (from 0) of the command $1 is:
# "dir" for a folder, "file" for a file, "any" for either, "" for none.
# $3 is "video" when razi preview makes a video.
_razi_argument() {
  case "$1" in
    new | convert | finalize | burn | sample) [ "$2" -eq 0 ] && echo dir ;;
    disc) if [ "$2" -eq 0 ]; then echo dir; else echo file; fi ;;
    prepare) echo any ;;
    extract) case "$2" in 0) echo file ;; 1) echo dir ;; esac ;;
    inspect) echo any ;;
    preview)
      if [ "$3" = video ]; then
        [ "$2" -eq 0 ] && echo any
      else
        case "$2" in 0) echo any ;; 1) echo file ;; esac
      fi ;;
  esac
}

# COMPREPLY as compgen's lines: one a name, whatever spaces or wildcards
# the names hold.
_razi_reply() {
  mapfile -t COMPREPLY < <(compgen "$@")
}

_razi() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local commands="new disc prepare convert finalize inspect preview extract burn sample help"
  COMPREPLY=()

  if [ "$COMP_CWORD" -eq 1 ]; then
    _razi_reply -W "$commands --help --version" -- "$cur"
    return
  fi

  local command=${COMP_WORDS[1]}
  local options=""
  case "$command" in
    prepare) options="--audio --fit --crop --deinterlace --levels --sharpen --dither --audio-dither --loudness --fade --start --duration --frames --force --allow-short" ;;
    disc) options="--plan --list --write-list --fit --crop --append --no-pregap --audio --audio-across --audio-across-from --deinterlace --levels --sharpen --dither --audio-dither --loudness --fade --allow-short" ;;
    finalize) options="--no-pregap" ;;
    preview) options="--video --filler --lossless --every --force" ;;
    burn) options="--device --speed --simulate --dry-run" ;;
    sample) options="--frames" ;;
    help | --help | -h)
      if [ "$COMP_CWORD" -eq 2 ]; then
        if [[ $cur == -* ]]; then _razi_reply -W "--help" -- "$cur"; else _razi_reply -W "$commands" -- "$cur"; fi
      fi
      return ;;
    --version | -V) return ;;
  esac

  # The words before the one being completed: the arguments so far, each
  # option's value skipped. bash splits --fit=crop into "--fit" "=" "crop"
  # when = breaks words, as it does by default.
  local i=2 word arguments=0 video="" ended=""
  while [ "$i" -lt "$COMP_CWORD" ]; do
    word=${COMP_WORDS[i]}
    if [ -z "$ended" ] && [ "$word" = -- ]; then
      ended=yes
    elif [ -z "$ended" ] && [[ $word == -* ]]; then
      [ "${word%%=*}" = --video ] && video=video
      if [[ $word != *=* ]] && [ -n "$(_razi_values "$command" "$word")" ]; then
        if [ "${COMP_WORDS[i+1]}" = = ]; then
          i=$((i + 1))
          [ "$((i + 1))" -lt "$COMP_CWORD" ] && i=$((i + 1))
        else
          i=$((i + 1))
        fi
      fi
    elif [ "$word" != = ]; then
      arguments=$((arguments + 1))
    fi
    i=$((i + 1))
  done

  # The value of an option: after it, after its "=", or in the same word
  # when = does not break words (then the word keeps its "--option=").
  local option="" value=$cur prefix=""
  local before=${COMP_WORDS[COMP_CWORD-1]}
  if [ -z "$ended" ]; then
    if [[ $cur == --*=* ]]; then
      option=${cur%%=*} value=${cur#*=} prefix="$option="
    elif [ "$cur" = = ] && [[ $before == --* ]]; then
      option=$before value=""
    elif [ "$before" = = ] && [ "$COMP_CWORD" -ge 3 ]; then
      option=${COMP_WORDS[COMP_CWORD-2]}
    elif [[ $before == --* ]] && [ "$before" != -- ]; then
      option=$before
    fi
  fi
  local values=""
  [ -n "$option" ] && values=$(_razi_values "$command" "$option")
  if [ -n "$values" ]; then
    case "$values" in
      -) ;;
      @file) _razi_reply -P "$prefix" -f -- "$value" ;;
      @device) _razi_reply -P "$prefix" -W "$(_razi_cd_devices /dev)" -- "$value" ;;
      *) _razi_reply -P "$prefix" -W "$values" -- "$value" ;;
    esac
    return
  fi

  if [ -z "$ended" ] && [[ $cur == -* ]]; then
    _razi_reply -W "$options --help" -- "$cur"
    return
  fi
  case "$(_razi_argument "$command" "$arguments" "$video")" in
    dir) _razi_reply -d -- "$cur" ;;
    file | any) _razi_reply -f -- "$cur" ;;
  esac
}

complete -o filenames -F _razi razi
