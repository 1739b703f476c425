#!/usr/bin/env bash
# Configures the project where pkg-config knows every package of this
# machine but libgimp's: the configure must succeed, say once that the GIMP
# plug-in is left out, and make neither the plug-in nor its package.
#   configure_without_libgimp.sh SOURCE_DIR WORK_DIR
set -uo pipefail
source=$1
work=$2
rm -rf "$work"
mkdir -p "$work/pc"
IFS=: read -r -a folders <<< "$(pkg-config --variable pc_path pkg-config)"
for folder in "${folders[@]}"; do
    [ -d "$folder" ] || continue
    for pc in "$folder"/*.pc; do
        case "$(basename "$pc")" in gimp*.pc) ;; *) [ -e "$work/pc/$(basename "$pc")" ] || cp "$pc" "$work/pc/" ;; esac
    done
done
out=$(PKG_CONFIG_LIBDIR=$work/pc cmake -S "$source" -B "$work/build" -DVFE_BUILD_TESTS=OFF \
    -DVFE_BUILD_BENCH=OFF 2>&1)
rc=$?
echo "$out"
failures=0
[ $rc -eq 0 ] || { echo "FAIL: the configure failed ($rc)" >&2; failures=1; }
said=$(grep -c "GIMP plug-in left out" <<< "$out")
[ "$said" -eq 1 ] || { echo "FAIL: the plug-in's message came $said times" >&2; failures=1; }
[ ! -e "$work/build/CPackGimpConfig.cmake" ] || { echo "FAIL: the plug-in's package is set up" >&2; failures=1; }
grep -q "velmora-find-edges-gimp" "$work/build/Makefile" 2>/dev/null &&
    { echo "FAIL: the plug-in is a target" >&2; failures=1; }
rm -rf "$work"
exit $failures
