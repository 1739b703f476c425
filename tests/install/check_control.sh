#!/usr/bin/env bash
# Checks the package's control fields: dpkg-shlibdeps filled in the library
# dependencies from the programs themselves (Qt, libjpeg, the C library), and
# the name, version, section and maintainer are set; the version is the
# newest in the package's changelog; what the program only runs is
# recommended.
#   check_control.sh STAGE_DIR NAMES_FILE
set -uo pipefail
control=$1/control
# shellcheck disable=SC1090
. "$2"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
field() { sed -n "s/^$1: //p" "$control"; }

[ "$(field Package)" = velmora-find-edges ] || fail "Package: $(field Package)"
# The project's version with the revision of the changelog's newest entry,
# which must be this version: a new project version needs an entry of its
# own in packaging/changelog.Debian.
version=$(field Version)
[[ "$version" == "$project_version"-* ]] || fail "Version: $version, project is $project_version"
changelog=$1/root/usr/$datadir/doc/velmora-find-edges/changelog.Debian.gz
newest=$(dpkg-parsechangelog -l "$changelog" -S Version)
[ "$newest" = "$version" ] || fail "newest entry of the Debian changelog is '$newest', the package is $version"
[ "$(field Section)" = graphics ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
# Each of these is linked by the window program; only dpkg-shlibdeps, not a
# hand-written list, puts them all in with versions.
IFS=',' read -r -a entries <<< "$depends"
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libjpeg62-turbo libwebp7 \
    libwebpdemux2 libwebpmux3; do
    found=0
    for entry in "${entries[@]}"; do
        entry=${entry# }
        [[ "$entry" == "$lib (>= "*")" ]] && found=1
    done
    [ "$found" = 1 ] || fail "Depends lacks a versioned $lib: $depends"
done
# The site links open through xdg-open; the font is the layouts' metric
# twin. Neither is linked, so only Recommends names them.
recommends=$(field Recommends)
for pkg in xdg-utils fonts-liberation2; do
    [[ ", $recommends," == *", $pkg,"* ]] || fail "Recommends lacks $pkg: $recommends"
done
if [ "$failures" -ne 0 ]; then
    cat "$control" >&2
    exit 1
fi
echo "control fields complete; Depends: $depends"
