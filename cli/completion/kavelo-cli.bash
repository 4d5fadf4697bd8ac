# bash completion for kavelo-cli: commands, their options, and the files each command reads or writes.

_kavelo_cli_files() {
  # $1: an extended pattern of file name endings, for example '@(gra|stl|obj)'; directories always.
  local IFS=$'\n'
  compopt -o filenames 2>/dev/null
  if [[ $1 == '*' ]]; then
    COMPREPLY=($(compgen -f -- "$cur"))
  else
    COMPREPLY=($(compgen -f -X "!*.$1" -- "$cur") $(compgen -d -- "$cur"))
  fi
}

_kavelo_cli() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion || return
  else
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  fi
  shopt -s extglob

  # The command (and for btpc its action): the first words that are not options.
  local command="" action="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      -*) ;;
      *)
        if [[ -z $command ]]; then
          command=${words[i]}
        elif [[ $command == btpc && -z $action ]]; then
          action=${words[i]}
        fi
        ;;
    esac
  done

  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W '--force --help --version' -- "$cur"))
    else
      COMPREPLY=($(compgen -W 'info dump asm convert render btpc textures thumbnail' -- "$cur"))
    fi
    return
  fi

  local options="--help" input="gra" output=""
  case $command in
    info | dump) ;;
    asm)
      options="--output --help"
      input="lst"
      output="gra"
      ;;
    convert)
      options="--flat --smooth --compact --threads --verbose --help"
      input="@(gra|stl|obj)"
      case $prev in
        --threads) return ;;
      esac
      ;;
    render)
      options="--output --size --passes --time --registers --verbose --max-instructions --time-limit --flat --threads --frames --interval --help"
      input="@(gra|stl|obj)"
      output="png"
      case $prev in
        --size) COMPREPLY=($(compgen -W '640x480 800x600 1024x768 1280x1024 1920x1080' -- "$cur")); return ;;
        --passes | --time | --max-instructions | --time-limit | --frames | --interval | --threads) return ;;
      esac
      ;;
    btpc)
      if [[ -z $action ]]; then
        COMPREPLY=($(compgen -W 'decode encode --help' -- "$cur"))
        return
      fi
      case $action in
        decode)
          options="--output --time-limit --help"
          input="*"
          output="*"
          case $prev in
            --time-limit) return ;;
          esac
          ;;
        encode)
          options="--output --levels --quantizer --gray --help"
          input="png"
          output="btpc"
          case $prev in
            --levels) COMPREPLY=($(compgen -W '0 1 2 3 4 5 6 7 8 9' -- "$cur")); return ;;
            --quantizer) return ;;
          esac
          ;;
      esac
      ;;
    textures)
      options="--output --time-limit --help"
      output="/"
      case $prev in
        --time-limit) return ;;
      esac
      ;;
    thumbnail)
      options="--size --time-limit --help"
      input="@(gra|stl|obj)"
      case $prev in
        -s | --size) COMPREPLY=($(compgen -W '128 256 512 1024' -- "$cur")); return ;;
        --time-limit) return ;;
      esac
      ;;
  esac

  if [[ $prev == -o || $prev == --output ]]; then
    if [[ $output == / ]]; then
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -d -- "$cur"))
    else
      _kavelo_cli_files "$output"
    fi
    return
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  # The second file of convert and thumbnail is what they write.
  local files=0
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      -o | --output | -s | --size | --passes | --time | --max-instructions | --time-limit | --levels | --quantizer | \
        --threads | --frames | --interval) ((i++)) ;;
      -*) ;;
      *) ((files++)) ;;
    esac
  done
  local first=2
  [[ $command == btpc ]] && first=3
  if [[ $command == convert && $files -ge $first ]]; then
    _kavelo_cli_files '@(gra|cpp)'
  elif [[ $command == thumbnail && $files -ge $first ]]; then
    _kavelo_cli_files png
  else
    _kavelo_cli_files "$input"
  fi
}

complete -F _kavelo_cli kavelo-cli
