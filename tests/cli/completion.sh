#!/usr/bin/env bash
# findedges' bash completion as bash-completion runs it: the words an option
# takes after "=" as after a blank, and for the operands the pictures of
# every format whatever the letter case of their ending, folders too, and
# nothing else.
#
# usage: tests/cli/completion.sh cli/findedges.bash-completion
set -u
completion=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch a.bmp photo.JPG scan.Png old.Jpeg film.TIFF art.WebP notes.txt pretty.pdf
mkdir shots

failures=0
check() { # line, what it must offer
    local offered
    offered=$(bash -c '
        . /usr/share/bash-completion/bash_completion
        . "$1"
        # As bash does at the end of the line: words split at blanks and at
        # "=", which COMP_WORDBREAKS holds.
        COMP_LINE=$2; COMP_POINT=${#COMP_LINE}
        read -r -a COMP_WORDS <<< "${2//=/ = }"
        [[ $2 == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _findedges findedges "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' \
        vfe "$completion" "$1" 2>&1)
    if [ "$offered" != "$2" ]; then
        echo "'$1' offers '$offered', not '$2'" >&2
        failures=$((failures + 1))
    fi
}

check "findedges --format=p" "png "
check "findedges --format p" "png "
check "findedges --format=t" "tif tiff "
check "findedges --subsample=o" "off on "
check "findedges --quality=" ""
check "findedges s" "scan.Png shots "
check "findedges " "a.bmp art.WebP film.TIFF old.Jpeg photo.JPG scan.Png shots "
check "findedges --output-dir " "shots "
check "findedges --pro" "--progressive "
exit $((failures > 0))
