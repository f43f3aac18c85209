# bash completion for quelp(1): the options, in the case they are typed,
# the '-' options of the Linux port (--signal= with the signal names), and
# as targets the base names and ids of the running processes as quelp itself
# lists them, so that what completes is what quelp matches.

# _quelp_targets: the listed names, and the ids when something is typed,
# that begin with $2; $1 is the quelp to ask. One listing and one awk pass,
# so that a TAB stays quick with tens of thousands of processes.
_quelp_targets()
{
    local quelp=${1:-quelp} cur=$2 word quoted count
    local -a radix=() lines=() odd=() oddQuoted=()
    # Ids are typed in the radix the command line asks for.
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        [[ $word == /[xX]* || $word == /-[xX]* ]] && radix+=("$word")
    done
    # awk prints the count of candidates that need no quoting, those, and
    # then the names that bash must quote (few on any real system), which
    # are checked against the typed word only once quoted. The listing and
    # awk are children of this shell, which reaps them; both are running as
    # quelp lists, and neither is named, by its id in either radix.
    # Redirections apply in order: the listing is on descriptor 3 before
    # awk starts.
    mapfile -t lines 3< <(
        # exec keeps the subshell's pid, so the first line names the listing.
        echo "$BASHPID"
        exec "$quelp" /-Q /-R /-P "${radix[@]}" /L 2>/dev/null
    ) < <(
        exec env LC_ALL=C awk -v cur="$cur" -v awkPid="$BASHPID" '
        NR == 1 {
            self[$0] = self[sprintf("%04X", $0)] = 1
            self[awkPid] = self[sprintf("%04X", awkPid)] = 1
            next
        }
        !match($0, /^ *[0-9A-F]+:/) { next }
        {
            name = substr($0, RLENGTH + 1)
            pid = substr($0, 1, RLENGTH - 1)
            sub(/^ */, "", pid)
            if (pid in self)
                next
            # /X shows ids zero-padded (004A), and 4A names the same one.
            bare = pid
            sub(/^0+/, "", bare)
            if (cur != "" && index(pid, cur) == 1)
                plain[++plains] = pid
            else if (cur != "" && bare != "" && index(bare, cur) == 1)
                plain[++plains] = bare
            sub(/.*\\/, "", name)
            # A kernel thread'"'"'s short name may hold "/", which would read as
            # a directory; such threads cannot be killed anyway.
            if (name == "" || index(name, "/") || (name in seen))
                next
            seen[name] = 1
            # Characters that printf %q leaves alone wherever they stand.
            if (name !~ /^[-A-Za-z0-9_.+:@%=]+$/)
                odd[++odds] = name
            else if (cur == "" || index(name, cur) == 1)
                plain[++plains] = name
        }
        END {
            print plains + 0
            for (i = 1; i <= plains; i++) print plain[i]
            for (i = 1; i <= odds; i++) print odd[i]
        }' <&3
    )
    count=${lines[0]:-0}
    COMPREPLY+=("${lines[@]:1:count}")
    odd=("${lines[@]:count+1}")
    ((${#odd[@]})) || return 0
    # The listing shows control bytes as '?', so no quoted name holds a newline.
    printf -v quoted '%q\n' "${odd[@]}"
    mapfile -t oddQuoted <<<"${quoted%$'\n'}"
    for quoted in "${oddQuoted[@]}"; do
        [[ $quoted == "$cur"* ]] && COMPREPLY+=("$quoted")
    done
    return 0
}

_quelp()
{
    local cur=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    local word tree=0
    # The value of --signal may be the next word.
    if ((COMP_CWORD > 1)) && [[ $previous == --signal ]]; then
        _quelp_signals "" "$cur"
        return
    fi
    [[ $previous == --kill-after ]] && return
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        # The tree takes no target: after /L+ no process is offered.
        case $word in
        /[lL]+*) tree=1 ;;
        /[lL]* | /-[lL]*) tree=0 ;;
        esac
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
    --signal=*)
        _quelp_signals --signal= "${cur#--signal=}"
        ;;
    -*)
        # A word of two bytes or more that begins with '-' is an option, of
        # which quelp knows these and -h; a lone '-' names no process quelp
        # lists, so it completes to them too. A time or a signal follows '='.
        local option
        for option in --help --version --wait --wait= --kill-after= --signal= --require-handler \
            --args --; do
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
        ((tree)) || _quelp_targets "$1" "$cur"
        ;;
    esac
}

# _quelp_signals: the signal names without SIG that begin with $2, each
# after $1; bash knows the names this system gives them.
_quelp_signals()
{
    local name
    for name in $(compgen -A signal); do
        name=${name#SIG}
        [[ $name == "$2"* ]] && COMPREPLY+=("$1$name")
    done
    return 0
}

complete -F _quelp quelp
