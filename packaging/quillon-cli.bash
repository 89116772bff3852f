# bash completion for quillon-cli. Sub-commands, options and option values are read
# from the program's own help, so they are always those of the installed version.

_quillon_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local program=${COMP_WORDS[0]} command="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        -*) ;;
        *)
            command=${COMP_WORDS[i]}
            break
            ;;
        esac
    done
    COMPREPLY=()

    if [[ -z $command ]]; then
        local commands
        commands=$("$program" --help 2>/dev/null |
            sed -n '/^Subcommands:/,$ s/^  \([a-z][a-z-]*\) .*/\1/p')
        mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
        return
    fi

    local help
    help=$("$program" "$command" --help 2>/dev/null)
    if [[ $prev == --* && $cur != -* ]]; then
        # The option's line: its value kind, and its choices when it has some.
        local line
        line=$(grep -E -- "^ +(-[a-zA-Z], ?)?$prev( |$)" <<<"$help" | head -n 1)
        if [[ $line =~ :\{([^}]*)\} ]]; then
            mapfile -t COMPREPLY < <(compgen -W "${BASH_REMATCH[1]//,/ }" -- "$cur")
            return
        fi
        if [[ $line =~ $prev\ +(TEXT|INT|UINT|FLOAT|FILE|PATH) ]]; then
            case $prev in
            --db | --out | --export-* | --queue) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
            esac
            return
        fi
    fi
    if [[ $cur == -* || -z $cur ]]; then
        local options
        options=$(grep -o -E -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u)
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    fi
}
complete -F _quillon_cli quillon-cli
