# SPDX-License-Identifier: GPL-3.0-or-later
# Bash completion for morvellan-cli.
# The subcommands and their options come from the program's own --help, so the completion
# follows the program it completes; --drive offers the addresses `morvellan-cli list` prints
# (it also takes a device node or lsscsi's place of the drive).

# The names a --help text lists under one heading ("Options" or "Subcommands").
_morvellan_cli_listed() {
    local heading=$1
    shift
    "$@" --help 2>/dev/null | awk -v heading="$heading:" '
        /^[^ ]/ { inside = ($0 == heading); next }
        inside && /^  [^ ]/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }'
}

# The drive addresses (adapter:target:lun) of the drive table, without probing the drives.
_morvellan_cli_drives() {
    "$1" list --no-probe 2>/dev/null |
        sed -n 's/^[0-9][0-9]*  *<\([0-9][0-9]*:[0-9][0-9]*:[0-9][0-9]*\)>.*/\1/p'
}

_morvellan_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local program=${COMP_WORDS[0]} subcommand="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} != -* ]]; then
            subcommand=${COMP_WORDS[i]}
            break
        fi
    done

    if [[ -z $subcommand ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_morvellan_cli_listed Subcommands "$program") \
            $(_morvellan_cli_listed Options "$program")" -- "$cur")
        return
    fi
    if [[ $prev == --drive ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_morvellan_cli_drives "$program")" -- "$cur")
        return
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_morvellan_cli_listed Options "$program" "$subcommand")" \
            -- "$cur")
        return
    fi
    # A firmware file: an updater or a CVT, in any letter case.
    if declare -F _filedir >/dev/null; then
        _filedir '@([eE][xX][eE]|[cC][vV][tT])'
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

complete -F _morvellan_cli morvellan-cli
