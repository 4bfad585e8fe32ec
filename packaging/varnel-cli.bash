# The completion for varnel-cli, over the table above: commands, each command's
# options, the values of options that allow only some, and file names.

_varnel_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    # The command is the first word that is not an option; the program's own options
    # take no value, so none can stand between.
    local command="" i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} != -* ]]; then
            command=${words[i]}
            break
        fi
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "${_varnel_cli_options[.]}" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$_varnel_cli_commands" -- "$cur"))
        fi
        return
    fi
    if [[ -z ${_varnel_cli_options[$command]+set} ]]; then
        return
    fi

    # After "--" every word is an input.
    for ((i = i + 1; i < cword; i++)); do
        if [[ ${words[i]} == -- ]]; then
            _filedir
            return
        fi
    done

    if [[ " ${_varnel_cli_valued[$command]} " == *" $prev "* ]]; then
        local choices=${_varnel_cli_choices[$command$prev]-}
        if [[ -n $choices ]]; then
            COMPREPLY=($(compgen -W "$choices" -- "$cur"))
        elif [[ " ${_varnel_cli_directories[$command]-} " == *" $prev "* ]]; then
            _filedir -d
        else
            _filedir
        fi
        return
    fi
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "${_varnel_cli_options[$command]}" -- "$cur"))
        return
    fi
    _filedir
} &&
    complete -F _varnel_cli varnel-cli
