#!/usr/bin/env bash
# Runs each `recipe:` block of docs/BATCH.md as it is written there, on
# pictures made here (good ones with spaces and quotes in their names, and
# one that is no picture), against machines of the test's own: an sshd on
# 127.0.0.1 that every machine name reaches, and a one-node Slurm (munged,
# slurmctld, slurmd on 127.0.0.1). Only the scans folder and the Slurm slice
# size are changed. Every daemon is started here, on free ports, with
# throw-away keys in a temporary folder, and stopped on the way out.
#   recipes.sh FINDEDGES BATCH_MD
set -uo pipefail
findedges=$(realpath "$1")
doc=$(realpath "$2")
work=$(mktemp -d)
# munged wants every folder above its socket open to all for search.
chmod 711 "$work"
PATH="$(dirname "$findedges"):$PATH"
export PATH
# No notice about citing GNU parallel in the logs.
export PARALLEL=--will-cite
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

daemons=()
stop_daemons() {
    local pid tries
    for pid in "${daemons[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${daemons[@]}"; do
        for ((tries = 0; tries < 100; tries++)); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    daemons=()
    rm -rf "$work"
}
trap stop_daemons EXIT

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
    local tenths=$1 i
    shift
    for ((i = 0; i < tenths; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}

free_port() {
    perl -MIO::Socket::INET -e \
        'print IO::Socket::INET->new(Listen => 1, LocalAddr => "127.0.0.1", LocalPort => 0)->sockport'
}

# The path of a program, looked for also where daemons are kept.
program() {
    PATH="$PATH:/usr/sbin" command -v "$1" ||
        { echo "FAIL: $1 is not installed (scripts/deps.sh installs it)" >&2; exit 1; }
}
for tool in sshd ssh ssh-keygen rsync parallel munged slurmctld slurmd sbatch squeue sinfo; do
    program "$tool" > /dev/null || exit 1
done

# The block after the marker, with the cd into the scans folder turned into
# one into the test's folder.
recipe() {
    awk -v name="$1" '
        $0 == "<!-- recipe: " name " -->" { found = 1; next }
        found && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "$doc" |
        sed -e 's#^cd /srv/scans$#cd "$RECIPE_DIR"#'
}

good=(a "b c" "it's")
# A folder with originals/NAME.tif for each name given, made by findedges
# from a bitmap built here, and originals/broken.tif, which is text.
scans() {
    local dir=$1 name
    shift
    mkdir -p "$dir/originals"
    # shellcheck disable=SC2059
    {
        printf 'BM\x5a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x03\0\0\0\x03\0\0\0\x01\0\x18\0\0\0\0\0\x24\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0'
        head -c 15 /dev/zero
        printf '\x10\x80\xf0'
        head -c 18 /dev/zero
    } > "$dir/seed.bmp"
    for name in "$@"; do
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

is_png() {
    [ -s "$1" ] && [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '211PNG' ]
}

# $1: where the results are; the rest: the names of the good pictures.
expect_pngs() {
    local where=$1 name
    shift
    for name in "$@"; do
        is_png "$where/$name.png" || fail "$where/$name.png is not a PNG"
    done
    [ ! -e "$where/broken.png" ] || fail "$where/broken.png was written"
}

# --- The machines parallel logs in to: one sshd on 127.0.0.1 that every
# machine name reaches through an ssh configuration of the test's own. It
# runs each command in a home folder of its own, "far", with the PATH that
# far.path gives, as another machine would.
ssh_dir="$work/ssh"
far="$work/far"
mkdir -m 700 "$ssh_dir" "$far"
ssh-keygen -q -t ed25519 -N '' -C host -f "$ssh_dir/host_key" &&
    ssh-keygen -q -t ed25519 -N '' -C user -f "$ssh_dir/user_key" ||
    { echo "FAIL: ssh-keygen" >&2; exit 1; }
cp "$ssh_dir/user_key.pub" "$ssh_dir/authorized_keys"
ssh_port=$(free_port)
echo "$(dirname "$findedges"):/usr/local/bin:/usr/bin:/bin" > "$ssh_dir/far.path"
cat > "$ssh_dir/far-shell" << EOF
#!/bin/sh
cd '$far' || exit 1
HOME='$far'
PATH=\$(cat '$ssh_dir/far.path')
export HOME PATH
exec /bin/sh -c "\$SSH_ORIGINAL_COMMAND"
EOF
chmod 755 "$ssh_dir/far-shell"
# StrictModes would refuse the keys for lying under /tmp; the folder they are
# in is the test's own, open to no one else.
cat > "$ssh_dir/sshd_config" << EOF
ListenAddress 127.0.0.1
Port $ssh_port
HostKey $ssh_dir/host_key
PidFile $ssh_dir/sshd.pid
AuthorizedKeysFile $ssh_dir/authorized_keys
AuthenticationMethods publickey
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
StrictModes no
MaxStartups 100
MaxSessions 100
ForceCommand $ssh_dir/far-shell
EOF
echo "[127.0.0.1]:$ssh_port $(cat "$ssh_dir/host_key.pub")" > "$ssh_dir/known_hosts"
cat > "$ssh_dir/config" << EOF
Host *
    HostName 127.0.0.1
    Port $ssh_port
    User $(id -un)
    IdentityFile $ssh_dir/user_key
    IdentitiesOnly yes
    UserKnownHostsFile $ssh_dir/known_hosts
    GlobalKnownHostsFile /dev/null
    HostKeyAlias [127.0.0.1]:$ssh_port
    StrictHostKeyChecking yes
    BatchMode yes
EOF
export PARALLEL_SSH="ssh -F $ssh_dir/config"
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
    # sshd started by root needs its privilege separation folder, empty, as
    # the system's sshd makes it; it stays, for another run of this test may
    # be using it.
    mkdir -m 755 /run/sshd 2> /dev/null
fi
"$(program sshd)" -D -e -f "$ssh_dir/sshd_config" 2> "$ssh_dir/sshd.log" &
daemons+=($!)
wait_for 100 $PARALLEL_SSH scan1 true 2> /dev/null ||
    { echo "FAIL: the test's sshd does not answer: $(cat "$ssh_dir/sshd.log")" >&2; exit 1; }

# A folder every machine sees.
shared="$work/shared"
scans "$shared" "${good[@]}"
run_recipe shared "$shared"
status=$?
[ "$status" -eq 1 ] || fail "shared: parallel exited $status, not 1 (one failed job): $(cat "$shared/err.log")"
expect_pngs "$shared/edges" "${good[@]}"
grep -q '^originals/broken.tif	findedges: ' "$shared/out.log" "$shared/err.log" ||
    fail "shared: no tagged message for broken.tif: $(cat "$shared/err.log")"
# The failures recipe reads that run's job log.
failed=$(cd "$shared" && bash -c "$(recipe failures)")
[ "$failed" = "findedges --jobs 1 originals/broken.tif edges/broken.png" ] ||
    fail "failures: listed '$failed'"

# No shared folder: the results come back beside the originals, also for
# names with spaces and quotes, and nothing stays on the far side.
transfer="$work/transfer"
scans "$transfer" "${good[@]}"
run_recipe transfer "$transfer"
status=$?
[ "$status" -eq 1 ] || fail "transfer: parallel exited $status, not 1: $(cat "$transfer/err.log")"
expect_pngs "$transfer/originals" "${good[@]}"
left=$(find "$far" -name '*.tif' -o -name '*.png')
[ -z "$left" ] || fail "transfer: left on the far side: $left"
# The check for missing results finds the failed picture, and a result that
# is not there although its job succeeded.
missing=$(cd "$transfer" && bash -c "$(recipe missing)")
[ "$missing" = "originals/broken.tif" ] || fail "missing: listed '$missing' after the run"
rm -f "$transfer/originals/b c.png"
missing=$(cd "$transfer" && bash -c "$(recipe missing)" | sort)
[ "$missing" = $'originals/b c.tif\noriginals/broken.tif' ] ||
    fail "missing: listed '$missing' with b c.png gone"

# A far side without rsync: the transfer recipe says so and sends nothing.
norsync="$work/norsync"
scans "$norsync" a
mkdir "$norsync/bin"
for tool in sh bash perl; do ln -s "$(command -v "$tool")" "$norsync/bin/$tool"; done
ln -s "$findedges" "$norsync/bin/findedges"
echo "$norsync/bin" > "$ssh_dir/far.path"
run_recipe transfer "$norsync"
status=$?
[ "$status" -ne 0 ] || fail "transfer without rsync: exited 0"
grep -q '^scan1	rsync is missing$' "$norsync/out.log" ||
    fail "transfer without rsync: scan1 not named: $(cat "$norsync/out.log")"
grep -q 'rsync is needed' "$norsync/err.log" ||
    fail "transfer without rsync: no message: $(cat "$norsync/err.log")"
[ ! -e "$norsync/edges.log" ] || fail "transfer without rsync: jobs were started"

# --- A one-node Slurm: the script submitted as the submission recipe does,
# in slices of 3 pictures, so the array has two tasks.
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the Slurm recipes need root (slurmd runs every job as its user)" >&2
else
    run="$work/run"
    munge_dir="$work/munge"
    slurm_dir="$work/slurm"
    mkdir -m 755 "$run"
    mkdir -m 700 "$munge_dir" "$slurm_dir" "$slurm_dir/state" "$slurm_dir/spool"
    head -c 1024 /dev/urandom > "$munge_dir/key"
    chmod 400 "$munge_dir/key"
    "$(program munged)" -F --key-file="$munge_dir/key" --socket="$run/munge.sock" \
        --pid-file="$munge_dir/munged.pid" --log-file="$munge_dir/munged.log" \
        --seed-file="$munge_dir/seed" --origin=127.0.0.1 2> "$munge_dir/out.log" &
    daemons+=($!)
    wait_for 100 test -S "$run/munge.sock" ||
        { echo "FAIL: munged did not start: $(cat "$munge_dir/out.log")" >&2; exit 1; }

    # The node has as many processors as the script asks for (the machine
    # may have fewer: config_overrides takes the node as described).
    cpus=$(recipe slurm | sed -n 's/^#SBATCH --cpus-per-task=//p')
    [ -n "$cpus" ] || fail "the Slurm script asks for no --cpus-per-task"
    export SLURM_CONF="$slurm_dir/slurm.conf"
    cat > "$SLURM_CONF" << EOF
ClusterName=edges
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$run/munge.sock
StateSaveLocation=$slurm_dir/state
SlurmdSpoolDir=$slurm_dir/spool
SlurmctldPidFile=$slurm_dir/slurmctld.pid
SlurmdPidFile=$slurm_dir/slurmd.pid
SlurmctldLogFile=$slurm_dir/slurmctld.log
SlurmdLogFile=$slurm_dir/slurmd.log
PlugStackConfig=$slurm_dir/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
SlurmdParameters=config_overrides
NodeName=node1 NodeAddr=127.0.0.1 CPUs=${cpus:-1} State=UNKNOWN
PartitionName=batch Nodes=node1 Default=YES MaxTime=INFINITE State=UP
EOF
    : > "$slurm_dir/plugstack.conf"
    "$(program slurmctld)" -D -f "$SLURM_CONF" 2> "$slurm_dir/slurmctld.out" &
    daemons+=($!)
    "$(program slurmd)" -D -N node1 -f "$SLURM_CONF" 2> "$slurm_dir/slurmd.out" &
    daemons+=($!)
    node_idle() { [ "$(sinfo -h -n node1 -o %t 2> /dev/null)" = idle ]; }
    wait_for 300 node_idle ||
        { echo "FAIL: the Slurm node is not idle: $(tail -n 5 "$slurm_dir"/*.log)" >&2; exit 1; }

    slurm="$work/slurm-scans"
    slurm_good=("${good[@]}" $'line\nfeed')
    scans "$slurm" "${slurm_good[@]}"
    recipe slurm > "$slurm/edges.sh"
    script=$(recipe submit | sed 's/^per_task=1000$/per_task=3/')
    (export RECIPE_DIR="$slurm"; cd "$slurm" && bash -c "$script") > "$slurm/out.log" 2> "$slurm/err.log" ||
        fail "submit: $(cat "$slurm/err.log")"
    jobid=$(sed -n 's/^Submitted batch job \([0-9]*\)$/\1/p' "$slurm/out.log")
    if [ -z "$jobid" ]; then
        fail "submit: no job: $(cat "$slurm/out.log" "$slurm/err.log")"
    else
        job_done() { [ -z "$(squeue -h -j "$jobid" 2> /dev/null)" ]; }
        wait_for 900 job_done || fail "slurm: job $jobid still queued: $(squeue -j "$jobid")"
        # Which task had broken.tif: its place in the list, three a task.
        place=$(tr '\0' '\n' < "$slurm/pictures.list" | grep -n '^originals/broken.tif$' | cut -d: -f1)
        broken_task=$(((place - 1) / 3))
        expected=
        for task in 0 1; do
            state=COMPLETED
            [ "$task" -ne "$broken_task" ] || state=FAILED
            expected+="${jobid}_$task $state"$'\n'
        done
        states=$(squeue -h -j "$jobid" -t all -o '%i %T' | sort)
        [ "$states"$'\n' = "$expected" ] || fail "slurm: task states '$states' (broken.tif in task $broken_task)"
        for name in "${slurm_good[@]}"; do
            found=$(find "$slurm/edges" -name "$name.png" -printf x | wc -c)
            [ "$found" -eq 1 ] && is_png "$(find "$slurm/edges" -name "$name.png")" ||
                fail "slurm: $name.png written $found times, or not as a PNG"
        done
        [ -z "$(find "$slurm/edges" -name 'broken.png')" ] || fail "slurm: broken.png was written"
        failed=$(export jobid; cd "$slurm" && bash -c "$(recipe slurm-failures)")
        case $failed in
        "findedges: originals/broken.tif: "*) [ "$(wc -l <<< "$failed")" -eq 1 ] || fail "slurm-failures: '$failed'" ;;
        *) fail "slurm-failures: listed '$failed'" ;;
        esac
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures problem(s) with the recipes of docs/BATCH.md" >&2
    exit 1
fi
echo "every recipe of docs/BATCH.md ran as written"
