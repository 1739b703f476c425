#!/usr/bin/env bash
# Whole-process cost of the findedges command on one 24-megapixel bitmap,
# next to what copying the same bytes costs and to the process that does
# nothing (--version: loading Qt Core, a fixed cost). With the edge pass's
# own figure from edges_bench (EdgePass/6000x4000/49, pictures in memory)
# this gives the budget
#     findedges <= 1.3 x (copy + pass)
# in processor time and in elapsed time. The copies: dd, which reads the
# bytes into its memory and writes them out as findedges must; cp, which
# has the kernel copy them from file to file without reading them at all
# (copy_file_range); and dd with a sync, for findedges --sync. (Not cat into
# a redirection: the shell would empty the old file and close the new one
# outside the measurement.)
# Not part of the test run: timing depends on the machine and its load.
#
# usage: bench/findedges_cli.sh BUILD_DIR [RUNS]
#   BUILD_DIR holds cli/findedges (and bench/edges_bench when built with
#   VFE_BUILD_BENCH=ON). Files go to ${TMPDIR:-/tmp}/findedges-bench.
set -euo pipefail

build=$(cd "${1:?usage: $0 BUILD_DIR [RUNS]}" && pwd)
runs=${2:-15}
tool=$build/cli/findedges
work=${TMPDIR:-/tmp}/findedges-bench
mkdir -p "$work"
cd "$work"

# A photo-like 6000 x 4000 24-bit bitmap: gradients, blocks and a little
# noise, so the pass has edges to find but not everywhere.
if [ ! -s in.bmp ]; then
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
fi
cat in.bmp > /dev/null # in the page cache, as for every run below

# The commands take turns, one run each per round, so that a machine that
# speeds up or slows down during the measurement weighs on all of them alike.
labels=("cp in.bmp out.bmp" "dd bs=1M" "dd bs=1M conv=fsync" "findedges --version"
  "findedges --no-edges in.bmp out.bmp" "findedges in.bmp out.bmp"
  "findedges --sync in.bmp out.bmp" "findedges --jpeg in.bmp out.jpg")
commands=("cp in.bmp out.bmp"
  "dd if=in.bmp of=out.bmp bs=1M status=none"
  "dd if=in.bmp of=out.bmp bs=1M conv=fsync status=none"
  "'$tool' --version" "'$tool' --no-edges in.bmp out.bmp" "'$tool' in.bmp out.bmp"
  "'$tool' --sync in.bmp out.bmp" "'$tool' --jpeg in.bmp out.jpg")

# One run: processor time (user + system) and elapsed time, in ms.
run_once() {
  eval "/usr/bin/time -f '%e %U %S' -o time.txt $1" > /dev/null 2>&1
  awk '{printf "%.1f %.1f\n", ($2 + $3) * 1000, $1 * 1000}' time.txt
}
if command -v perf > /dev/null && perf stat -e task-clock true > /dev/null 2>&1; then
  # perf counts the processor time to the tenth of a millisecond.
  run_once() {
    eval "perf stat -e task-clock $1" 2> stat.txt > /dev/null
    awk '/task-clock/ {cpu = $1} /seconds time elapsed/ {wall = $1 * 1000}
      END {printf "%.1f %.1f\n", cpu, wall}' stat.txt
  }
fi

echo "runs: $runs, $(nproc) processors, load: $(cut -d' ' -f1-3 /proc/loadavg)"
: > results.txt
for round in $(seq "$runs"); do
  for i in "${!commands[@]}"; do
    # Every run starts with nothing waiting to be written to the disk, so
    # that none pays for the writing its predecessor left behind.
    sync
    echo "$i $(run_once "${commands[$i]}")" >> results.txt
  done
done
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
for i in "${!labels[@]}"; do
  printf '%-36s cpu %7.1f ms   elapsed %7.1f ms (medians)\n' "${labels[$i]}" \
    "$(awk -v i="$i" '$1 == i {print $2}' results.txt | median)" \
    "$(awk -v i="$i" '$1 == i {print $3}' results.txt | median)"
done
if [ -x "$build/bench/edges_bench" ]; then
  "$build/bench/edges_bench" --benchmark_filter='^EdgePass/6000x4000/49/' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2> /dev/null |
    grep -E 'median'
fi
