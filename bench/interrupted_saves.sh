#!/usr/bin/env bash
# Saves that are raced or interrupted while a file is written into itself
# (the target has a second hard link, so findedges overwrites it in place),
# counted over many rounds:
#
#   race     two findedges runs save different pictures onto one hard-linked
#            out.bmp at the same moment: is the file one whole picture?
#   kill     kill -9 at a random moment of the overwrite (from the first
#            change of out.bmp on): is out.bmp old, new or mixed, is every
#            file under a backup name complete, is a backup found by the
#            next open reported, and does the next save remove a spare one?
#            Then as many rounds with kill -9 at a random moment of the
#            whole run, which also falls while the backup is written.
#   signal   SIGINT, SIGTERM and SIGHUP in turn at such a moment: is out.bmp
#            whole, and is anything left beside it?
#
# Not part of the test run: the counts of the old code depend on timing
# (tests/toolkit/save/ReplacingSaveTest.cpp holds the same cases without
# it). Each line gives the outcomes of one kind of round.
#
# usage: bench/interrupted_saves.sh BUILD_DIR [RACE_ROUNDS] [KILL_ROUNDS] [SIGNAL_ROUNDS]
#   BUILD_DIR holds cli/findedges. Files go to ${TMPDIR:-/tmp}/findedges-interrupted.
set -euo pipefail

build=$(cd "${1:?usage: $0 BUILD_DIR [RACE_ROUNDS] [KILL_ROUNDS] [SIGNAL_ROUNDS]}" && pwd)
race_rounds=${2:-60}
kill_rounds=${3:-80}
signal_rounds=${4:-60}
tool=$build/cli/findedges
work=${TMPDIR:-/tmp}/findedges-interrupted
mkdir -p "$work"
cd "$work"

# Two 4000 x 3000 pictures that differ everywhere, and a third for the old
# contents.
cat > gen.c <<'C'
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
static void put32(unsigned char* p, uint32_t v) { for (int i = 0; i < 4; i++) p[i] = v >> (8 * i); }
int main(int argc, char** argv) {
  const int w = 4000, h = 3000, stride = (w * 3 + 3) & ~3;
  uint32_t s = (uint32_t)atoi(argv[1]);
  unsigned char hd[54] = {'B', 'M'};
  put32(hd + 2, 54 + stride * h); put32(hd + 10, 54); put32(hd + 14, 40);
  put32(hd + 18, w); put32(hd + 22, h); hd[26] = 1; hd[28] = 24; put32(hd + 34, stride * h);
  fwrite(hd, 1, 54, stdout);
  unsigned char* row = calloc(stride, 1);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < stride; x++) { s = s * 1103515245u + 12345u; row[x] = (s >> 16) & 0xC0; }
    fwrite(row, 1, stride, stdout);
  }
  return 0;
}
C
# Runs a command, waits until TARGET changes (its modification time; TARGET
# "-": from the start), waits
# a random time up to MAX microseconds more and sends SIGNAL; prints how
# the command ended ("exit N", "signal N", or "finished" before the change).
# SIGNAL 0 sends none and prints the microseconds from the change to the end.
cat > interrupt.c <<'C'
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
int main(int argc, char** argv) {
  const int sig = atoi(argv[1]);
  const long max = atol(argv[2]);
  const char* target = argv[3];
  const int fromStart = target[0] == '-';
  struct stat before;
  if (!fromStart) stat(target, &before);
  srand((unsigned)getpid() ^ (unsigned)time(NULL));
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGINT, SIG_DFL); signal(SIGTERM, SIG_DFL); signal(SIGHUP, SIG_DFL);
    execv(argv[4], argv + 4);
    _exit(127);
  }
  int status = 0;
  while (!fromStart) {
    if (waitpid(child, &status, WNOHANG) == child) { printf("finished\n"); return 0; }
    struct stat now;
    if (stat(target, &now) == 0 && (now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
                                    now.st_mtim.tv_nsec != before.st_mtim.tv_nsec)) break;
  }
  struct timespec changed, ended;
  clock_gettime(CLOCK_MONOTONIC, &changed);
  const long delay = max > 0 ? rand() % max : 0;
  struct timespec t = {delay / 1000000, (delay % 1000000) * 1000};
  if (sig != 0) { nanosleep(&t, NULL); kill(child, sig); }
  waitpid(child, &status, 0);
  clock_gettime(CLOCK_MONOTONIC, &ended);
  if (sig == 0) {
    printf("%ld\n", (ended.tv_sec - changed.tv_sec) * 1000000 + (ended.tv_nsec - changed.tv_nsec) / 1000);
    return 0;
  }
  if (WIFSIGNALED(status)) printf("signal %d\n", WTERMSIG(status));
  else printf("exit %d\n", WEXITSTATUS(status));
  return 0;
}
C
cc -O2 -o gen gen.c
cc -O2 -o interrupt interrupt.c
[ -s a.bmp ] || ./gen 1 > a.bmp
[ -s b.bmp ] || ./gen 2 > b.bmp
[ -s c.bmp ] || ./gen 3 > c.bmp
rm -rf out && mkdir out
"$tool" --no-edges a.bmp out/A.bmp
"$tool" --no-edges b.bmp out/B.bmp
"$tool" --no-edges c.bmp out/old.bmp
mv out/A.bmp out/B.bmp out/old.bmp .

fresh() {
  rm -rf out && mkdir out
  cp old.bmp out/out.bmp
  ln out/out.bmp out/link.bmp
}
contents() {
  if cmp -s "$1" old.bmp; then echo old; elif cmp -s "$1" A.bmp; then echo A;
  elif cmp -s "$1" B.bmp; then echo B; else echo mixed; fi
}
backups() { find out -maxdepth 1 -name '.out.bmp.velmora-backup*' | sort; }
others() { find out -maxdepth 1 -name '.*' ! -name '.out.bmp.velmora-backup*' | sort; }

# How long the overwrite takes, from the first change of out.bmp to the
# end of the run: the kills are spread over that.
fresh
span_us=$(./interrupt 0 0 out/out.bmp "$tool" --no-edges b.bmp out/out.bmp)
echo "overwrite to end of run: $span_us us"

declare -A race=()
for ((i = 0; i < race_rounds; i++)); do
  fresh
  "$tool" --no-edges a.bmp out/out.bmp & first=$!
  "$tool" --no-edges b.bmp out/out.bmp & second=$!
  status=0; wait $first || status=1; wait $second || status=1
  outcome=$(contents out/out.bmp)
  race[$outcome]=$((${race[$outcome]:-0} + 1))
  [ $status -eq 0 ] || race[failed-run]=$((${race[failed-run]:-0} + 1))
done
printf 'race (%d rounds):' "$race_rounds"
for k in "${!race[@]}"; do printf ' %s=%d' "$k" "${race[$k]}"; done; echo

fresh
run_us=$(./interrupt 0 0 - "$tool" --no-edges b.bmp out/out.bmp)
echo "whole run: $run_us us"

declare -A killed=()
count() { killed[$1]=$((${killed[$1]:-0} + 1)); }
kill_round() {
  fresh
  ./interrupt 9 "$1" "$2" "$tool" --no-edges b.bmp out/out.bmp > /dev/null
  target=$(contents out/out.bmp)
  count "target-$target"
  for backup in $(backups); do
    if cmp -s "$backup" old.bmp; then count backup-complete; else count backup-partial; fi
  done
  [ -n "$(others)" ] && count temporary-left
  if [ -n "$(backups)" ]; then
    if "$tool" --no-edges out/out.bmp out/check.bmp 2>&1 | grep -q velmora-backup; then
      count backup-reported-by-open
    fi
    rm -f out/check.bmp
    spare=$([ "$target" = B ] && echo yes || echo no)
    "$tool" --no-edges a.bmp out/out.bmp 2> /dev/null || true
    if [ "$spare" = yes ]; then
      if [ -z "$(backups)" ]; then count spare-removed-by-next-save; else count spare-kept; fi
    fi
  fi
}
print_killed() {
  printf 'kill -9 %s (%d rounds):' "$1" "$kill_rounds"
  for k in $(printf '%s\n' "${!killed[@]}" | sort); do printf ' %s=%d' "$k" "${killed[$k]}"; done
  echo
  killed=()
}
for ((i = 0; i < kill_rounds; i++)); do kill_round "$span_us" out/out.bmp; done
print_killed "during the overwrite"
for ((i = 0; i < kill_rounds; i++)); do kill_round "$run_us" -; done
print_killed "at any moment of the run"

declare -A signalled=()
signals=(2 15 1)
for ((i = 0; i < signal_rounds; i++)); do
  fresh
  sig=${signals[$((i % 3))]}
  ended=$(./interrupt "$sig" "$span_us" out/out.bmp "$tool" --no-edges b.bmp out/out.bmp)
  target=$(contents out/out.bmp)
  signalled[target-$target]=$((${signalled[target-$target]:-0} + 1))
  [ "$ended" = finished ] && signalled[ran-to-its-end]=$((${signalled[ran-to-its-end]:-0} + 1))
  [ -n "$(backups)$(others)" ] && signalled[left-beside]=$((${signalled[left-beside]:-0} + 1))
done
printf 'SIGINT/SIGTERM/SIGHUP (%d rounds):' "$signal_rounds"
for k in $(printf '%s\n' "${!signalled[@]}" | sort); do printf ' %s=%d' "$k" "${signalled[$k]}"; done
echo
