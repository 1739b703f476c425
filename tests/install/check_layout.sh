#!/usr/bin/env bash
# Checks that the unpacked package puts every file where a Linux desktop
# looks for it: the programs on the PATH, the icon in the hicolor theme at
# each size under the desktop id's name, the menu entry and the metainfo, the
# man pages, that the installed findedges runs, that the entry's Exec and
# Icon and the metainfo's launchable point at files that are really there,
# and that each screenshot the metainfo names is one of the repository's
# pictures at the size it declares.
#   check_layout.sh STAGE_DIR NAMES_FILE SOURCE_DIR
set -uo pipefail
root=$1/root
docs=$3/docs
# shellcheck disable=SC1090
. "$2"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# PNG width and height from the IHDR chunk, as "WxH".
png_size() {
    local bytes
    bytes=$(od -An -tu1 -j16 -N8 "$1" | tr -s ' \n' ' ')
    read -r w1 w2 w3 w4 h1 h2 h3 h4 <<< "$bytes"
    echo "$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4))x$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))"
}

is_elf_executable() {
    [ -f "$1" ] && [ -x "$1" ] && [ "$(head -c4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]
}

for program in velmora-find-edges findedges; do
    if ! is_elf_executable "$root/usr/$bindir/$program"; then
        fail "no executable usr/$bindir/$program"
    elif readelf -d "$root/usr/$bindir/$program" | grep -q -E 'RPATH|RUNPATH'; then
        fail "usr/$bindir/$program looks for libraries in a private run path"
    fi
done

for size in $icon_sizes; do
    icon="$root/usr/$datadir/icons/hicolor/${size}x${size}/apps/$app_id.png"
    if [ ! -f "$icon" ]; then
        fail "no icon ${icon#"$root"/}"
    elif [ "$(png_size "$icon")" != "${size}x${size}" ]; then
        fail "${icon#"$root"/} is $(png_size "$icon"), not ${size}x${size}"
    fi
done
# Menus need the 64 x 64 program icon and docks larger ones.
for size in 64 128 256; do
    [[ " $icon_sizes " == *" $size "* ]] || fail "no ${size}x${size} icon among: $icon_sizes"
done

desktop="$root/usr/$datadir/applications/$app_id.desktop"
if [ ! -f "$desktop" ]; then
    fail "no menu entry usr/$datadir/applications/$app_id.desktop"
else
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    icon_name=$(sed -n 's/^Icon=//p' "$desktop")
    [ "$exec_line" = velmora-find-edges ] || fail "Exec=$exec_line, expected velmora-find-edges without arguments"
    is_elf_executable "$root/usr/$bindir/${exec_line%% *}" || fail "Exec=$exec_line is not an installed program"
    [ -f "$root/usr/$datadir/icons/hicolor/64x64/apps/$icon_name.png" ] ||
        fail "Icon=$icon_name has no 64x64 icon in the hicolor theme"
    grep -q '^MimeType=' "$desktop" && fail "the menu entry offers MIME types the program cannot open"
fi

metainfo="$root/usr/$datadir/metainfo/$app_id.metainfo.xml"
if [ ! -f "$metainfo" ]; then
    fail "no metainfo usr/$datadir/metainfo/$app_id.metainfo.xml"
else
    grep -q "<id>$app_id</id>" "$metainfo" || fail "metainfo id is not $app_id"
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
        fail "metainfo does not launch $app_id.desktop"
    newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n1 | cut -d'"' -f2)
    [ "$newest" = "$project_version" ] ||
        fail "newest release in the metainfo is '$newest', the project is $project_version"
    grep -q '<screenshot type="default">' "$metainfo" || fail "metainfo has no default screenshot"
    # The site serves docs/ as taken by scripts/screenshot.
    shots=0
    while read -r width height name; do
        shots=$((shots + 1))
        if [ ! -f "$docs/$name" ]; then
            fail "metainfo screenshot $name is not in docs/"
        elif [ "$(png_size "$docs/$name")" != "${width}x${height}" ]; then
            fail "docs/$name is $(png_size "$docs/$name"), the metainfo says ${width}x${height}"
        fi
    done < <(sed -n 's#.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">.*/\([^/<]*\)</image>.*#\1 \2 \3#p' "$metainfo")
    [ "$shots" -gt 0 ] || fail "metainfo names no screenshot image"
fi

for page in velmora-find-edges findedges; do
    man="usr/$mandir/man1/$page.1.gz"
    if [ ! -f "$root/$man" ]; then
        fail "no man page $man"
    elif ! gzip -dc "$root/$man" | grep -q "^\.TH ${page^^} 1 "; then
        fail "$man is not the compressed man page of $page in section 1"
    fi
done

# The installed findedges needs no more of Qt than Qt Core (no Qt Gui, no
# display libraries) and runs on its own from any folder: a black 3 x 3
# bitmap keeps its border, which touches the white outside, and loses its
# centre, which has only black around it.
if LC_ALL=C readelf -d "$root/usr/$bindir/findedges" | grep -E 'NEEDED.*lib(Qt6(Gui|Widgets)|X11|xcb|GL)'; then
    fail "usr/$bindir/findedges loads more than Qt Core"
fi
# A 3 x 3 bitmap, black but for its centre pixel (blue, green, red as
# printf escapes).
# shellcheck disable=SC2059
bitmap_3x3() {
    printf 'BM\x5a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x03\0\0\0\x03\0\0\0\x01\0\x18\0\0\0\0\0\x24\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0'
    head -c 15 /dev/zero
    printf "$1"
    head -c 18 /dev/zero
}
work=$(mktemp -d)
bitmap_3x3 '\0\0\0' > "$work/in.bmp"
bitmap_3x3 '\xff\xff\xff' > "$work/expected.bmp"
if ! out=$(cd "$work" && "$root/usr/$bindir/findedges" --verbose in.bmp out.bmp 2>&1) ||
    [ "$out" != "source 3x3 24" ] || ! cmp -s "$work/out.bmp" "$work/expected.bmp"; then
    fail "the installed findedges did not find the edges of a 3x3 bitmap: $out"
fi
rm -rf "$work"

# bash finds findedges' completion where bash-completion looks, and it
# offers the options and the formats.
completion="$root/usr/$datadir/bash-completion/completions/findedges"
if [ ! -f "$completion" ]; then
    fail "no bash completion usr/$datadir/bash-completion/completions/findedges"
elif [ -f /usr/share/bash-completion/bash_completion ]; then
    offered=$(bash -c '. /usr/share/bash-completion/bash_completion; . "$1"
        COMP_WORDS=(findedges --format t); COMP_CWORD=2; COMP_LINE="findedges --format t"
        COMP_POINT=${#COMP_LINE}; _findedges findedges t --format; echo "${COMPREPLY[*]}"
        COMP_WORDS=(findedges --qu); COMP_CWORD=1; COMP_LINE="findedges --qu"
        COMP_POINT=${#COMP_LINE}; _findedges findedges --qu findedges; echo "${COMPREPLY[*]}"' \
        vfe "$completion" 2>&1)
    [ "$offered" = $'tiff tif\n--quality --quiet' ] ||
        fail "the bash completion offers '$offered' for '--format t' and '--qu'"
else
    fail "bash-completion is not installed to try the completion with"
fi

# Everything lives under /usr, and nothing from the build (libraries,
# headers, test programs) slipped in.
while IFS= read -r file; do
    case "$file" in
        usr/"$bindir"/velmora-find-edges | usr/"$bindir"/findedges) ;;
        usr/"$datadir"/applications/* | usr/"$datadir"/metainfo/*) ;;
        usr/"$datadir"/icons/hicolor/* | usr/"$mandir"/man1/* | usr/"$datadir"/doc/*) ;;
        usr/"$datadir"/lintian/overrides/velmora-find-edges) ;;
        usr/"$datadir"/bash-completion/completions/findedges) ;;
        *) fail "unexpected file in the package: $file" ;;
    esac
done < <(cd "$root" && find . -type f -printf '%P\n')

if [ "$failures" -ne 0 ]; then
    echo "$failures problem(s) in the installed layout" >&2
    exit 1
fi
echo "installed layout as a desktop expects it"
