#!/bin/sh
# korvex's options as its help, its manual page and its bash completion give them: every
# option a command's usage line names is one the command takes, the manual page's
# synopsis names it, and the completion offers it for that command. The completion is
# tried in a bash without the bash-completion package: --card, --plan and options.
#   check-cli-docs.sh KORVEX SOURCE_DIR
set -eu
korvex=$1
source_dir=$(cd "$2" && pwd)
manual=$source_dir/packaging/korvex.1
completion=$source_dir/packaging/korvex.bash-completion
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

synopsis=$(sed -n '/^\.SH SYNOPSIS/,/^\.SH /p' "$manual" | sed 's/\\-/-/g')
# The commands as korvex --help lists them, from its command table.
commands=$("$korvex" --help | sed -n '/^Commands:/,/^$/p' | sed -n 's/^  \([a-z]*\) .*/\1/p')
[ -n "$commands" ] || fail "korvex --help lists no command"
for command in $commands; do
    usage=$("$korvex" "$command" --help | sed -n '1,/^$/p')
    offered=$(bash --norc --noprofile -c '
        . "$1"
        COMP_WORDS=(korvex "$2" -)
        COMP_CWORD=2
        _korvex
        printf "%s\n" "${COMPREPLY[@]}"' sh "$completion" "$command")
    for option in $(printf '%s\n' "$usage" | grep -oE -- '(^|[[ ])-(-[a-z][a-z-]*|q)' |
        sed 's/^[[ ]//' | sort -u); do
        # Taken as a flag, or with a value.
        "$korvex" "$command" --help "$option" >/dev/null 2>&1 ||
            "$korvex" "$command" --help "$option=1" >/dev/null 2>&1 ||
            fail "korvex $command does not take $option, which its usage names"
        printf '%s\n' "$synopsis" | grep -qe "$option\b" ||
            fail "the manual's synopsis does not name $option"
        printf '%s\n' "$offered" | grep -qxe "$option" ||
            fail "the completion does not offer $option for korvex $command"
    done
    # And the other way round: an option the command takes is in its usage line.
    for option in $(grep -oE 'Option\{"[a-z-]+"' "$source_dir/src/cli/commandline.cpp" |
        sed 's/.*"\(.*\)"/--\1/'); do
        if "$korvex" "$command" --help "$option" >/dev/null 2>&1 ||
            "$korvex" "$command" --help "$option=1" >/dev/null 2>&1; then
            printf '%s\n' "$usage" | grep -qe "$option\b" ||
                fail "korvex $command takes $option, but its usage does not name it"
        fi
    done
done

# --card: the numbers, names and addresses of the cards, a description with a comma too.
cards=$(bash --norc --noprofile -c '
    . "$1"
    korvex() {
        printf "%s\n" "index,name,description,ip,mask,gateway,mac" \
            "1,eth0,\"Ethernet, on board\",192.168.0.10,255.255.255.0,0.0.0.0,00-1A-2B-3C-4D-0A"
    }
    COMP_WORDS=(korvex discover --card "")
    COMP_CWORD=3
    _korvex
    printf "%s\n" "${COMPREPLY[@]}"' sh "$completion" | sort | tr '\n' ' ')
[ "$cards" = "1 192.168.0.10 eth0 " ] || fail "--card offers \"$cards\""

# --plan: CSV files and folders, nothing else.
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT INT TERM
mkdir "$folder/batches"
touch "$folder/batch7.csv" "$folder/BATCH8.CSV" "$folder/notes.txt"
plans=$(cd "$folder" && bash --norc --noprofile -c '
    . "$1"
    COMP_WORDS=(korvex readdress --plan "")
    COMP_CWORD=3
    _korvex
    printf "%s\n" "${COMPREPLY[@]}"' sh "$completion" | sort | tr '\n' ' ')
[ "$plans" = "BATCH8.CSV batch7.csv batches " ] || fail "--plan offers \"$plans\""

exit $failed
