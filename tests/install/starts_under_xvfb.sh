#!/usr/bin/env bash
# Starts the installed window program from the throw-away root on its own
# Xvfb and waits until the main window is mapped, then ends both. Proves
# that the installed binary runs on its own, without the build tree.
#   starts_under_xvfb.sh STAGE_DIR
set -euo pipefail
program=$1/root/usr/bin/velmora-find-edges
work=$(mktemp -d)
app=""
search=""
cleanup() {
    for pid in "$search" "$app" "${XVFB_PID:-}"; do
        if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
    done
    rm -rf "$work"
}
trap cleanup EXIT

# -displayfd picks a free display and tells us which.
coproc XVFB { exec Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null; }
if ! read -r -t 30 display <&"${XVFB[0]}"; then
    echo "Xvfb did not start" >&2
    exit 1
fi
export DISPLAY=":$display"
mkdir -m 700 "$work/runtime"
# Run from an empty folder with a home of its own: nothing may come from the
# build tree or the user's files.
(cd "$work" && HOME="$work" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb exec "$program") &
app=$!

# Wait for the main window, or for the program to end first.
timeout 60 xdotool search --sync --onlyvisible --name '^VELMORA FIND EDGES V1$' > "$work/window" &
search=$!
wait -n "$search" "$app" || true
if ! kill -0 "$app" 2>/dev/null; then
    status=0
    wait "$app" || status=$?
    app=""
    echo "the program ended with status $status before its main window was mapped" >&2
    exit 1
fi
wait "$search" || true
window=$(head -n1 "$work/window")
if [ -z "$window" ]; then
    echo "the main window \"VELMORA FIND EDGES V1\" was not mapped within 60 s" >&2
    exit 1
fi
owner=$(xdotool getwindowpid "$window")
if [ "$owner" != "$app" ]; then
    echo "the main window belongs to process $owner, not to the started program $app" >&2
    exit 1
fi
if ! kill -0 "$app" 2>/dev/null; then
    echo "the program ended after showing its window" >&2
    exit 1
fi
echo "installed program mapped its main window (id $window) on $DISPLAY"
