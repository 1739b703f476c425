#!/usr/bin/env bash
# Builds the Debian package from a configured build tree with CPack, then
# unpacks it into a throw-away root as dpkg would lay it out, for the other
# install tests to inspect. CPack first brings the whole build tree up to
# date, as it does for scripts/package.
#   make_package.sh BUILD_DIR STAGE_DIR
# STAGE_DIR/package.deb, STAGE_DIR/root/ (the unpacked files) and
# STAGE_DIR/control (the package's control fields).
set -euo pipefail
build=$1
stage=$2
rm -rf "$stage"
mkdir -p "$stage"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$stage/cpack"
shopt -s nullglob
debs=("$stage"/cpack/*.deb)
if [ ${#debs[@]} -ne 1 ]; then
    echo "expected one .deb from CPack, found ${#debs[@]}" >&2
    exit 1
fi
mv "${debs[0]}" "$stage/package.deb"
rm -rf "$stage/cpack"
dpkg-deb -x "$stage/package.deb" "$stage/root"
dpkg-deb -f "$stage/package.deb" > "$stage/control"
echo "package: $stage/package.deb"
cat "$stage/control"
