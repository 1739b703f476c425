#!/usr/bin/env bash
# The whole findedges command on 24-megapixel pictures, side by side with
# what a user would run instead, in one run:
#
#   findedges in.bmp out.bmp      against  cp in.bmp out.bmp
#   findedges in.jpg out.jpg      against  vips copy in.jpg out.jpg[Q=90]
#
# findedges on every processor the process may use and on one (taskset -c
# 0), where the reader, the pass and the writer take turns.
#
# (vips from Debian's libvips-tools; the same libjpeg-turbo decodes and
# encodes for both). Each prints its median elapsed time and peak memory
# (maximum resident set), and the ratios to the budgets:
#     BMP to BMP      <= 3 x cp                 (median elapsed)
#     JPEG to JPEG    <= 0.7 x vips copy        (median elapsed)
#                     <= 0.8 x its one core     (median elapsed)
#                     <= 60 MB                  (peak memory)
# The commands take turns, one run each per round, so that a machine whose
# speed drifts weighs on all of them alike. Not part of the test run:
# timing depends on the machine and its load.
#
# usage: bench/findedges_cli.sh BUILD_DIR [RUNS]
#   BUILD_DIR holds cli/findedges (a Release build is what users get).
#   Files go to ${TMPDIR:-/tmp}/findedges-bench.
set -euo pipefail

build=$(cd "${1:?usage: $0 BUILD_DIR [RUNS]}" && pwd)
runs=${2:-15}
tool=$build/cli/findedges
work=${TMPDIR:-/tmp}/findedges-bench
for needed in vips cjpeg taskset /usr/bin/time; do
  command -v "$needed" > /dev/null ||
    { echo "$0: $needed is missing (Debian: libvips-tools, libjpeg-turbo-progs, time)" >&2; exit 2; }
done
mkdir -p "$work"
cd "$work"

# A photo-like 6000 x 4000 picture: gradients, blocks and a little noise, so
# the pass has edges to find but not everywhere. As a 24-bit bitmap, and as
# a JPEG of quality 90 made by libjpeg-turbo's own cjpeg.
if [ ! -s in.bmp ] || [ ! -s in.jpg ]; then
  cat > gen.c <<'C'
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
static void put32(unsigned char* p, uint32_t v) { for (int i = 0; i < 4; i++) p[i] = v >> (8 * i); }
int main(void) {
  const int w = 6000, h = 4000, stride = (w * 3 + 3) & ~3;
  unsigned char hd[54] = {'B', 'M'};
  put32(hd + 2, 54 + stride * h); put32(hd + 10, 54); put32(hd + 14, 40);
  put32(hd + 18, w); put32(hd + 22, h); hd[26] = 1; hd[28] = 24; put32(hd + 34, stride * h);
  fwrite(hd, 1, 54, stdout);
  unsigned char* row = calloc(stride, 1);
  uint32_t s = 12345;
  for (int y = h - 1; y >= 0; y--) {
    for (int x = 0; x < w; x++) {
      s = s * 1103515245u + 12345u;
      int n = (s >> 16) % 7, block = (x / 400 + y / 300) % 3;
      int r = x * 255 / w + n, g = y * 255 / h + n, b = block * 80 + n;
      row[3 * x] = b; row[3 * x + 1] = g > 255 ? 255 : g; row[3 * x + 2] = r > 255 ? 255 : r;
    }
    fwrite(row, 1, stride, stdout);
  }
  return 0;
}
C
  cc -O2 -o gen gen.c
  ./gen > in.bmp
  cjpeg -quality 90 in.bmp > in.jpg
fi
cat in.bmp in.jpg > /dev/null # in the page cache, as for every run below

labels=("cp in.bmp out.bmp" "findedges in.bmp out.bmp" "findedges, one core, BMP"
  "vips copy in.jpg out.jpg[Q=90]" "findedges in.jpg out.jpg" "findedges, one core, JPEG")
commands=("cp in.bmp out.bmp" "'$tool' in.bmp out.bmp" "taskset -c 0 '$tool' in.bmp out.bmp"
  "vips copy in.jpg 'vout.jpg[Q=90]'" "'$tool' in.jpg out.jpg"
  "taskset -c 0 '$tool' in.jpg out.jpg")

echo "runs: $runs, $(nproc) processors allowed, load: $(cut -d' ' -f1-3 /proc/loadavg)"
: > results.txt
for round in $(seq "$runs"); do
  for i in "${!commands[@]}"; do
    # Every run starts with nothing waiting to be written to the disk, so
    # that none pays for the writing its predecessor left behind.
    sync
    # Elapsed time to the microsecond (time's own is to the hundredth of a
    # second), and the peak memory time reports.
    start=$(date +%s%N)
    eval "/usr/bin/time -f '%M' -o memory.txt ${commands[$i]}" > /dev/null 2>&1
    end=$(date +%s%N)
    echo "$i $(((end - start) / 1000)) $(cat memory.txt)" >> results.txt
  done
done

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
wall=() rss=()
for i in "${!labels[@]}"; do
  wall[i]=$(awk -v i="$i" '$1 == i {print $2 / 1000}' results.txt | median)
  rss[i]=$(awk -v i="$i" '$1 == i {print $3 / 1024}' results.txt | median)
  printf '%-34s elapsed %7.1f ms   peak memory %6.1f MB (medians)\n' "${labels[$i]}" \
    "${wall[i]}" "${rss[i]}"
done
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN {print (v <= limit) ? "within" : "OVER"}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}'; }
bmp=$(ratio "${wall[1]}" "${wall[0]}")
bmpOne=$(ratio "${wall[1]}" "${wall[2]}")
jpeg=$(ratio "${wall[4]}" "${wall[3]}")
jpegOne=$(ratio "${wall[4]}" "${wall[5]}")
echo "BMP to BMP:   $bmp x cp (budget 3): $(verdict "$bmp" 3);" \
  "$bmpOne x its time on one core"
echo "JPEG to JPEG: $jpeg x vips copy (budget 0.7): $(verdict "$jpeg" 0.7);" \
  "$jpegOne x its time on one core (budget 0.8): $(verdict "$jpegOne" 0.8);" \
  "$(printf '%.1f' "${rss[4]}") MB (budget 60): $(verdict "${rss[4]}" 60)"
