# bash completion for quelp(1): the options, in the case they are typed,
# --help, --version, --wait, --kill-after= and --, and as targets the base names and ids of the running
# processes as quelp itself lists them, so that what completes is what quelp
# matches.

# _quelp_targets: the listed names, and the ids when something is typed,
# that begin with $2; $1 is the quelp to ask.
_quelp_targets()
{
    local quelp=${1:-quelp} cur=$2 word line self selfHex pid name quoted
    local -a radix=()
    local -A seen=()
    # Ids are typed in the radix the command line asks for.
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        [[ $word == /[xX]* || $word == /-[xX]* ]] && radix+=("$word")
    done
    {
        read -r self
        printf -v selfHex '%04X' "$self"
        while IFS= read -r line; do
            [[ $line =~ ^\ *([0-9A-F]+):(.*)$ ]] || continue
            pid=${BASH_REMATCH[1]} name=${BASH_REMATCH[2]##*\\}
            # The listing's own process is gone by now.
            [[ $pid == "$self" || $pid == "$selfHex" ]] && continue
            if [[ -n $cur && $pid == "$cur"* ]]; then
                COMPREPLY+=("$pid")
            fi
            # A kernel thread's short name may hold '/', which would read as a
            # directory; such threads cannot be killed anyway.
            [[ -z $name || $name == */* || -n ${seen[$name]-} ]] && continue
            seen[$name]=1
            printf -v quoted '%q' "$name"
            [[ $quoted == "$cur"* ]] && COMPREPLY+=("$quoted")
        done
    } < <(
        # exec keeps the subshell's pid, so the first line names the listing.
        echo "$BASHPID"
        exec "$quelp" /-Q /-R /-P "${radix[@]}" /L 2>/dev/null
    )
}

_quelp()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    local word
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        # After "--" every word is a target, a path with '/' included.
        if [[ $word == -- ]]; then
            [[ $cur == */* ]] || { _quelp_targets "$1" "$cur"; return; }
            compopt -o filenames 2>/dev/null
            local IFS=$'\n'
            COMPREPLY=($(compgen -f -- "$cur"))
            return
        fi
    done
    case $cur in
    /*)
        local -a options=(/L /L+ /L++ /P /Y /Q /R /X /F /-L /-P /-Y /-Q /-R /-X /-F)
        # Options are case-insensitive: they complete in the case of the letter typed.
        [[ $cur == /*[[:lower:]]* ]] && options=("${options[@],,}")
        local option
        for option in "${options[@]}"; do
            [[ $option == "$cur"* ]] && COMPREPLY+=("$option")
        done
        ;;
    -*)
        # A word of two bytes or more that begins with '-' is an option, of
        # which quelp knows these and -h; a lone '-' names no process quelp
        # lists, so it completes to them too. A time follows '='.
        local option
        for option in --help --version --wait --wait= --kill-after= --; do
            [[ $option == "$cur"* ]] && COMPREPLY+=("$option")
        done
        [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        ;;
    */*)
        # '/' inside a target is a directory separator: complete file names.
        compopt -o filenames 2>/dev/null
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$cur"))
        ;;
    *)
        _quelp_targets "$1" "$cur"
        ;;
    esac
}

complete -F _quelp quelp
