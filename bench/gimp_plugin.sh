#!/usr/bin/env bash
# The GIMP plug-in on a 24-megapixel layer inside GIMP, side by side with
# GIMP's own Edge filter on the same layer, in one run:
#
#   plug-in-velmora-find-edges   depth 49, white background
#   plug-in-edge                 GIMP's Edge-Detect > Edge (it runs
#                                gegl:edge: Sobel, amount 2, smear)
#
# One gimp-console loads the picture once; each run works on a fresh copy
# of it (gimp-image-duplicate, not timed) and nothing is saved. A run's time
# is from a message just before the call to one just after, as they reach
# this script: the plug-in's own start, its read of the layer (the pass
# running as it comes in), the write through the shadow tiles and the
# merge. Moving a layer to a plug-in and back is most of that: GIMP's own
# filters run inside GIMP and move nothing. The runs take turns, so
# that a machine whose speed drifts weighs on both alike. Then
# gimp_layer_bench times the plug-in's pass on the layer in memory beside
# gegl:edge on the same pixels, so that the pass's part of the whole shows.
# Aims: the plug-in no slower than plug-in-edge (median), the pass a small
# part of the plug-in's time. Not part of the test run: timing depends on
# the machine and its load.
#
# usage: bench/gimp_plugin.sh BUILD_DIR [RUNS]
#   BUILD_DIR holds gimp/velmora-find-edges-gimp and bench/gimp_layer_bench
#   (a Release build is what users get). Files go to
#   ${TMPDIR:-/tmp}/gimp-plugin-bench.
set -euo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR [RUNS]}" && pwd)
runs=${2:-7}
plugin=$build/gimp/velmora-find-edges-gimp
command -v gimp-console-2.10 > /dev/null || { echo "$0: gimp-console-2.10 is missing (Debian: gimp)" >&2; exit 2; }
[ -x "$plugin" ] || { echo "$0: no $plugin" >&2; exit 2; }
work=${TMPDIR:-/tmp}/gimp-plugin-bench
rm -rf "$work/profile"
mkdir -p "$work/profile/GIMP/2.10/plug-ins/velmora-find-edges-gimp"
cp "$plugin" "$work/profile/GIMP/2.10/plug-ins/velmora-find-edges-gimp/"
cd "$work"
if [ ! -s sky.bmp ]; then
  cc -O2 -o make_pictures "$bench/make_pictures.c" -lm
  ./make_pictures sky 6000 4000 > sky.bmp
fi

script="(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"$work/sky.bmp\" \"sky.bmp\"))))"
for _ in $(seq "$runs"); do
  for filter in "plug-in-velmora-find-edges|49 0" "plug-in-edge|2 2 0"; do
    name=${filter%%|*}
    script+=" (let* ((copy (car (gimp-image-duplicate img)))
                     (layer (car (gimp-image-get-active-drawable copy))))
                (gimp-message \"vfe-start $name\")
                ($name RUN-NONINTERACTIVE copy layer ${filter#*|})
                (gimp-message \"vfe-end $name\")
                (gimp-image-delete copy))"
  done
done
script+=")"

echo "runs: $runs, $(nproc) processors allowed, load: $(cut -d' ' -f1-3 /proc/loadavg)"
XDG_CONFIG_HOME=$work/profile HOME=$work/profile XDG_CACHE_HOME=$work/profile \
  XDG_DATA_HOME=$work/profile gimp-console-2.10 -i -d -f -b "$script" -b '(gimp-quit 0)' 2>&1 |
  while IFS= read -r line; do
    case "$line" in *vfe-start*|*vfe-end*) printf '%s %s\n' "$(date +%s.%N)" "$line" ;; esac
  done > marks.txt

# Median seconds per filter, from each start to its end.
median() {
  awk -v f="$1" '$NF == f && / vfe-start / { start = $1 } $NF == f && / vfe-end / { print $1 - start }' marks.txt |
    sort -n | awk '{ t[NR] = $1 } END { if (NR) print t[int((NR + 1) / 2)], NR }'
}
read -r ours n < <(median plug-in-velmora-find-edges)
read -r theirs _ < <(median plug-in-edge)
{
  printf '%-28s median %7.3f s over %d runs\n' plug-in-velmora-find-edges "$ours" "$n"
  printf '%-28s median %7.3f s over %d runs\n' plug-in-edge "$theirs" "$n"
  awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "plug-in-velmora-find-edges / plug-in-edge: %.2f\n", a / b }'
} | tee gimp.txt

"$build/bench/gimp_layer_bench" --benchmark_format=console 2>/dev/null | tee layer.txt
pass=$(awk '/^LayerDecide\/6000x4000\/3/ { print $2 / 1000 }' layer.txt)
awk -v pass="$pass" -v all="$ours" 'BEGIN { printf "the pass (LayerDecide, 3 channels): %.1f %% of the plug-in'"'"'s time\n", 100 * pass / all }'
