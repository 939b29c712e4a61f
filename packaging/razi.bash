# bash completion for razi, the RAZI disc tool.

_razi() {
  local cur prev commands
  COMPREPLY=()
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev="${COMP_WORDS[COMP_CWORD-1]}"
  commands="new disc prepare convert finalize inspect preview extract burn sample help"

  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi

  local options=""
  case "${COMP_WORDS[1]}" in
    prepare)
      case "$prev" in
        --fit) COMPREPLY=($(compgen -W "pad crop stretch" -- "$cur")); return ;;
        --dither) COMPREPLY=($(compgen -W "ordered diffusion none" -- "$cur")); return ;;
        --audio-dither) COMPREPLY=($(compgen -W "triangular shaped none" -- "$cur")); return ;;
        --loudness) COMPREPLY=($(compgen -W "-16 -23 off" -- "$cur")); return ;;
        --audio) COMPREPLY=($(compgen -f -- "$cur")); return ;;
      esac
      case "$prev" in --start|--duration|--frames) return ;; esac
      options="--audio --fit --dither --audio-dither --loudness --start --duration --frames --force --allow-short" ;;
    disc)
      case "$prev" in
        --fit) COMPREPLY=($(compgen -W "pad crop stretch shorten drop" -- "$cur")); return ;;
        --dither) COMPREPLY=($(compgen -W "ordered diffusion none" -- "$cur")); return ;;
        --audio-dither) COMPREPLY=($(compgen -W "triangular shaped none" -- "$cur")); return ;;
        --loudness) COMPREPLY=($(compgen -W "-16 -23 off" -- "$cur")); return ;;
        --audio) COMPREPLY=($(compgen -f -- "$cur")); return ;;
      esac
      options="--plan --fit --append --no-pregap --audio --dither --audio-dither --loudness --allow-short" ;;
    finalize) options="--no-pregap" ;;
    preview)
      case "$prev" in
        --every) return ;;
        --filler) COMPREPLY=($(compgen -W "black skip" -- "$cur")); return ;;
        --video) COMPREPLY=($(compgen -f -- "$cur")); return ;;
      esac
      options="--video --filler --lossless --every --force" ;;
    burn)
      case "$prev" in
        --device) COMPREPLY=($(compgen -f -- "${cur:-/dev/}")); return ;;
        --speed) return ;;
      esac
      options="--device --speed --simulate --dry-run" ;;
    sample)
      [ "$prev" = --frames ] && return
      options="--frames" ;;
    help)
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
      return ;;
  esac

  if [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

complete -o filenames -F _razi razi
