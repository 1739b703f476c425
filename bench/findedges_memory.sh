#!/usr/bin/env bash
# Peak memory of findedges where the edge pass has rows to hold back, or a
# row is too wide to be held whole at every stage, in one run:
#
#   a landscape whose bright sky, with near-white clouds touching the top
#   row, fills the upper half (the columns under the clouds wait for the
#   colour carried in from the column before), and the same picture upside
#   down (nothing waits), at 24 and 100 megapixels, JPEG to JPEG and BMP to
#   BMP;
#   panoramas of one row, 20,000,000 x 1, grey and colour, from a valid
#   PNG and a Deflate TIFF to BMP, with --no-edges beside each, and the
#   sky's top row as a 24-bit BMP to BMP;
#   hostile and extreme inputs: a 62-byte 1-bit bitmap claiming 1 x 67
#   million pixels of near-white grey, a 20000 x 20000 JPEG every pixel of
#   which is 250 (with --no-edges beside it), and the 100-megapixel sky to
#   standard output in a 600 MB address space.
#
# Each line gives the elapsed time, the peak memory (maximum resident set)
# and that memory per pixel, the sky lines the ratio of their time to the
# upside-down picture's, and the grey JPEG's the ratio to --no-edges. The pictures are made by make_pictures.c and
# libjpeg-turbo's cjpeg. Not part of the test run: memory and time depend on
# the machine.
#
# usage: bench/findedges_memory.sh BUILD_DIR [RUNS]
#   BUILD_DIR holds cli/findedges (a Release build is what users get);
#   each line is the median of RUNS runs (3 unless told).
#   Files go to ${TMPDIR:-/tmp}/findedges-memory (about 1.5 GB).
set -euo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR [RUNS]}" && pwd)
runs=${2:-3}
tool=$build/cli/findedges
work=${TMPDIR:-/tmp}/findedges-memory
for needed in cc cjpeg /usr/bin/time; do
  command -v "$needed" > /dev/null ||
    { echo "$0: $needed is missing (Debian: build-essential, libjpeg-turbo-progs, time)" >&2; exit 2; }
done
mkdir -p "$work"
cd "$work"
cc -O2 -o make_pictures "$bench/make_pictures.c" -lm -lz

make() { # NAME COMMAND...: the picture, once
  local name=$1
  shift
  [ -s "$name" ] || "$@" > "$name"
}
for size in "24 6000 4000" "100 12000 8400"; do
  read -r mp w h <<< "$size"
  make "sky$mp.bmp" ./make_pictures sky "$w" "$h"
  make "flipped$mp.bmp" ./make_pictures sky "$w" "$h" flip
  make "sky$mp.jpg" cjpeg -quality 90 "sky$mp.bmp"
  make "flipped$mp.jpg" cjpeg -quality 90 "flipped$mp.bmp"
done
make tall.bmp ./make_pictures tall 67000000 250
for format in png tif; do
  for kind in grey rgb; do
    make "panorama-$kind.$format" ./make_pictures panorama "$format" "$kind" 20000000
  done
done
make panorama.bmp ./make_pictures sky 20000000 1
[ -s grey.jpg ] || ./make_pictures grey 20000 20000 250 | cjpeg -grayscale -quality 90 > grey.jpg

echo "$(nproc) processors, load: $(cut -d' ' -f1-3 /proc/loadavg), medians of $runs runs"
printf '%-44s %9s %10s %8s %s\n' "run" "elapsed" "peak" "B/pixel" ""

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# LABEL PIXELS LIMIT -- ARGS: findedges ARGS, runs times, in an address
# space of LIMIT KB (- for none); its line in $line, without a newline, and
# its median elapsed seconds in $elapsed.
measure() {
  local label=$1 pixels=$2 limit=$3
  shift 4
  local status=0
  : > runs.txt
  for _ in $(seq "$runs"); do
    sync
    local start end
    start=$(date +%s%N)
    status=0
    (
      [ "$limit" = - ] || ulimit -v "$limit"
      exec /usr/bin/time -f '%M' -o memory.txt "$tool" "$@" > out.stdout 2> errors.txt
    ) || status=$?
    end=$(date +%s%N)
    echo "$((end - start)) $(tail -n 1 memory.txt)" >> runs.txt
  done
  elapsed=$(awk '{print $1 / 1e9}' runs.txt | median)
  local kb
  kb=$(awk '{print $2}' runs.txt | median)
  local outcome="written"
  [ "$status" -eq 0 ] || outcome="exit $status: $(head -c 60 errors.txt | tr '\n' ' ')"
  line=$(printf '%-44s %8.3fs %7.1f MB %8.2f %s' "$label" "$elapsed" \
    "$(awk -v k="$kb" 'BEGIN {print k / 1024}')" \
    "$(awk -v k="$kb" -v p="$pixels" 'BEGIN {print k * 1024 / p}')" "$outcome")
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

for mp in 24 100; do
  pixels=$((mp == 24 ? 6000 * 4000 : 12000 * 8400))
  for kind in "jpg JPEG to JPEG" "bmp BMP to BMP"; do
    read -r ext what <<< "$kind"
    measure "${mp} MP upside down, $what" "$pixels" - -- "flipped$mp.$ext" "out.$ext"
    echo "$line"
    flipped=$elapsed
    measure "${mp} MP sky, $what" "$pixels" - -- "sky$mp.$ext" "out.$ext"
    echo "$line, $(ratio "$elapsed" "$flipped") x upside down"
  done
done
for format in png tif; do
  for kind in grey rgb; do
    file=panorama-$kind.$format
    measure "$kind $format 20000000 x 1 to BMP, --no-edges" 20000000 - -- --no-edges "$file" out.bmp
    echo "$line"
    plain=$elapsed
    measure "$kind $format 20000000 x 1 to BMP" 20000000 - -- "$file" out.bmp
    echo "$line, $(ratio "$elapsed" "$plain") x --no-edges"
  done
done
measure "sky BMP 20000000 x 1 to BMP" 20000000 - -- panorama.bmp out.bmp
echo "$line"
measure "62-byte bitmap, 1 x 67000000" 67000000 - -- tall.bmp out.bmp
echo "$line"
measure "grey 250 JPEG 20000 x 20000, --no-edges" 400000000 - -- --no-edges grey.jpg out.jpg
echo "$line"
plain=$elapsed
measure "grey 250 JPEG 20000 x 20000" 400000000 - -- grey.jpg out.jpg
echo "$line, $(ratio "$elapsed" "$plain") x --no-edges"
measure "100 MP sky BMP to -, ulimit -v 600 MB" $((12000 * 8400)) 600000 -- sky100.bmp -
echo "$line"
