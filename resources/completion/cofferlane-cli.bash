# bash completion for cofferlane-cli
#
# The commands, each command's options and what its arguments are come from the program's own
# help (cofferlane-cli --help, cofferlane-cli COMMAND --help), so a new command completes as
# soon as it is there. Bank arguments complete to *.bnk files, FILE arguments to any file.

_cofferlane_cli() {
    local cur prev words cword split
    _init_completion -s || return

    local cli=${words[0]}
    local i cmd="" cmdindex=0
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --password-file | --new-password-file | --cipher | --mode | --folder | --output | -o)
                ((i++)) ;;
            -*) ;;
            *)
                cmd=${words[i]}
                cmdindex=$i
                break
                ;;
        esac
    done

    if [[ -z $cmd ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help --version --allow-debugging' -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$("$cli" --help 2>/dev/null |
                sed -n 's/^  \([a-z][a-z-]*\)\( .*\)\{0,1\}$/\1/p')" -- "$cur"))
        fi
        return
    fi

    case $prev in
        --cipher)
            COMPREPLY=($(compgen -W 'blowfish des' -- "$cur"))
            return
            ;;
        --mode)
            COMPREPLY=($(compgen -W 'ecb cbc cfb ofb' -- "$cur"))
            return
            ;;
        --password-file | --new-password-file)
            _filedir
            return
            ;;
        --output | -o)
            _filedir -d
            return
            ;;
        --folder)
            return
            ;;
    esac
    $split && return

    # "Usage: cofferlane-cli add BANK FILE... [--folder NAME]"
    local usage
    usage=$("$cli" "$cmd" --help 2>/dev/null | sed -n '1s/^Usage: [^ ]* [^ ]* *//p')

    if [[ $cur == -* ]]; then
        local options
        options="$(grep -o -- '--[a-z][a-z-]*' <<<"$usage") --help --quiet --allow-debugging"
        [[ $usage == *BANK* ]] && options+=" --password-file --password-stdin"
        [[ $usage == *"-o DIR"* ]] && options+=" -o"
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # Which argument of the command this is, options and their values left out.
    local n=0
    for ((i = cmdindex + 1; i < cword; i++)); do
        case ${words[i]} in
            --password-file | --new-password-file | --cipher | --mode | --folder | --output | -o)
                ((i++)) ;;
            -*) ;;
            *) ((n++)) ;;
        esac
    done
    local -a kinds
    read -r -a kinds <<<"$(sed 's/\[[^]]*\]//g' <<<"$usage")"
    local kind=${kinds[n]-}
    if [[ -z $kind ]]; then
        kind=${kinds[${#kinds[@]} - 1]-}
        [[ $kind == *... ]] || kind=""
    fi
    case ${kind%...} in
        BANK) _filedir bnk ;;
        FILE) _filedir ;;
    esac
} &&
    complete -F _cofferlane_cli cofferlane-cli
