#!/usr/bin/env bash
# Builds the GIMP plug-in's package from a configured build tree with
# CPack and checks it as dpkg, GIMP and lintian see it: its name, its
# dependency on GIMP, the plug-in where GIMP scans for it, Debian's
# documentation, no lintian error or warning; and that the main package
# (unpacked by the install tests) holds no plug-in and needs no GIMP.
#   check_package.sh BUILD_DIR STAGE_DIR MAIN_STAGE_DIR
set -uo pipefail
build=$1
stage=$2
main=$3
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
rm -rf "$stage"
mkdir -p "$stage"
cpack --config "$build/CPackGimpConfig.cmake" -G DEB -B "$stage/cpack" >/dev/null || exit 1
shopt -s nullglob
debs=("$stage"/cpack/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "expected one .deb, found ${#debs[@]}" >&2; exit 1; }
deb=${debs[0]}
dpkg-deb -x "$deb" "$stage/root"
field() { dpkg-deb -f "$deb" "$1"; }

[ "$(field Package)" = gimp-velmora-find-edges ] || fail "Package: $(field Package)"
[[ "$(basename "$deb")" == gimp-velmora-find-edges_* ]] || fail "file name $(basename "$deb")"
depends=$(field Depends)
[[ ", $depends," == *", gimp (>= 2.10),"* ]] || fail "Depends lacks gimp (>= 2.10): $depends"
[[ "$depends" == *"libgimp2.0 (>= "* ]] || fail "Depends lacks a versioned libgimp2.0: $depends"

plugin=$(gimptool-2.0 --gimpplugindir)/plug-ins/velmora-find-edges-gimp/velmora-find-edges-gimp
[ -f "$stage/root$plugin" ] && [ -x "$stage/root$plugin" ] || fail "no executable $plugin"
files=$(cd "$stage/root" && find . -type f | sort)
expected=$(printf '%s\n' ".$plugin" \
    ./usr/share/doc/gimp-velmora-find-edges/changelog.Debian.gz \
    ./usr/share/doc/gimp-velmora-find-edges/copyright | sort)
[ "$files" = "$expected" ] || fail "files are:
$files"

out=$(lintian --fail-on none --display-info --tag-display-limit 0 "$deb" 2>&1)
echo "$out"
grep -q '^[EW]: ' <<< "$out" && fail "lintian errors or warnings"

[ -f "$main/control" ] || fail "no main package in $main"
if grep -q '^Depends:.*\bgimp\b' "$main/control"; then
    fail "the main package depends on GIMP: $(grep '^Depends:' "$main/control")"
fi
[ -e "$main/root/usr/lib/gimp" ] && fail "the main package holds $(find "$main/root/usr/lib/gimp" -type f)"

[ "$failures" -eq 0 ] || exit 1
echo "gimp-velmora-find-edges: Depends: $depends"
