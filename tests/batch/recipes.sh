#!/usr/bin/env bash
# Runs each `recipe:` block of docs/BATCH.md in a folder of its own on
# pictures made here (three good ones, one that is no picture), with every
# machine name turned into this machine (":"), and checks that the good
# pictures are written and the bad one is found where the text says.
#   recipes.sh FINDEDGES BATCH_MD
set -uo pipefail
findedges=$1
doc=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="$(dirname "$findedges"):$PATH"
# No notice about citing GNU parallel in the logs.
export PARALLEL=--will-cite
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The block after the marker, with the cd into the scans folder turned into
# one into the test's folder, and every --sshlogin list into ":".
recipe() {
    awk -v name="$1" '
        $0 == "<!-- recipe: " name " -->" { found = 1; next }
        found && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "$doc" |
        sed -e 's#^cd /srv/scans$#cd "$RECIPE_DIR"#' -e 's#--sshlogin [^ ]*#--sshlogin :#'
}

# A folder with originals/a.tif, b.tif, c.tif made by findedges from a
# bitmap built here, and originals/broken.tif, which is text.
scans() {
    local dir=$1
    mkdir -p "$dir/originals"
    # shellcheck disable=SC2059
    {
        printf 'BM\x5a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x03\0\0\0\x03\0\0\0\x01\0\x18\0\0\0\0\0\x24\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0'
        head -c 15 /dev/zero
        printf '\x10\x80\xf0'
        head -c 18 /dev/zero
    } > "$dir/seed.bmp"
    for name in a b c; do
        "$findedges" --no-edges "$dir/seed.bmp" "$dir/originals/$name.tif" || fail "no $name.tif"
    done
    echo "not a picture" > "$dir/originals/broken.tif"
}

run_recipe() {
    local name=$1 dir=$2
    local script
    script=$(recipe "$name")
    [ -n "$script" ] || fail "docs/BATCH.md has no recipe '$name'"
    (export RECIPE_DIR="$dir"; cd "$dir" && bash -c "$script") > "$dir/out.log" 2> "$dir/err.log"
}

expect_pngs() {
    local where=$1
    for name in a b c; do
        [ -s "$where/$name.png" ] && [ "$(head -c 4 "$where/$name.png" | od -An -c | tr -d ' ')" = '211PNG' ] ||
            fail "$where/$name.png is not a PNG"
    done
    [ ! -e "$where/broken.png" ] || fail "$where/broken.png was written"
}

# A folder every machine sees.
shared="$work/shared"
scans "$shared"
run_recipe shared "$shared"
status=$?
[ "$status" -eq 1 ] || fail "shared: parallel exited $status, not 1 (one failed job)"
expect_pngs "$shared/edges"
grep -q '^originals/broken.tif	findedges: ' "$shared/out.log" "$shared/err.log" ||
    fail "shared: no tagged message for broken.tif: $(cat "$shared/err.log")"
# The failures recipe reads that run's job log.
failed=$(cd "$shared" && bash -c "$(recipe failures)")
[ "$failed" = "findedges --format png originals/broken.tif edges/broken.png" ] ||
    fail "failures: listed '$failed'"

# No shared folder: the results come back beside the originals.
transfer="$work/transfer"
scans "$transfer"
run_recipe transfer "$transfer"
status=$?
[ "$status" -eq 1 ] || fail "transfer: parallel exited $status, not 1"
expect_pngs "$transfer/originals"

# The Slurm script as task 0 of an array of 16 processors per task.
slurm="$work/slurm"
scans "$slurm"
(cd "$slurm" && find originals -name '*.tif' | sort > pictures.txt)
(export SLURM_ARRAY_TASK_ID=0 SLURM_CPUS_PER_TASK=16; run_recipe slurm "$slurm")
status=$?
[ "$status" -eq 1 ] || fail "slurm: the task exited $status, not 1"
expect_pngs "$slurm/edges/0"
grep -q '^findedges: originals/broken.tif: ' "$slurm/err.log" ||
    fail "slurm: no message naming broken.tif: $(cat "$slurm/err.log")"
grep -q '^findedges: 3 of 4 pictures written, 1 failed ' "$slurm/err.log" ||
    fail "slurm: no summary: $(cat "$slurm/err.log")"

if [ "$failures" -ne 0 ]; then
    echo "$failures problem(s) with the recipes of docs/BATCH.md" >&2
    exit 1
fi
echo "every recipe of docs/BATCH.md ran as written"
