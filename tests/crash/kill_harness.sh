#!/usr/bin/env bash
# Kills the presort with SIGKILL at random instants and checks what a kill
# leaves behind.
#
# A mailing of --pieces addresses is imported once; one uninterrupted run in
# a directory of its own gives the reference results. Then, again and again,
# a run over the working directory is started and killed after a random
# delay between 0 and 1.1 times the uninterrupted run's duration. After each
# kill:
#   - every table file of WORK and PRIV reads as a sound table to a command
#     that only reads it (`dbhost export`: a change cut off is undone), then
#     passes SQLite's integrity check and the host's structure check
#     (`dbhost info`);
#   - NAMES.DB and RATE.DB are byte for byte what they were before;
#   - the summary prints as the reference's, or is refused because the
#     run did not finish;
#   - (every --verify-every kills) a full re-run succeeds and every result
#     table exports exactly as the reference's does, and no partial file of a
#     killed run is left in WORK or PRIV.
# Between verifications a kill hits a run that starts over the debris of the
# kill before, which is the harder case. What a kill does to the posts of
# one cursor (the earlier records kept, the surviving posts a whole prefix,
# every post known durable there) is checked by post_kill_test.sh.
#
#   kill_harness.sh [--dbhost PATH] [--kills N] [--pieces N] [--seed S]
#                   [--verify-every K] [--keep]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
dbhost=${DBHOST:-$root/build/dbhost}
kills=20
pieces=100000
seed=$$
verify_every=1
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --dbhost) dbhost=$2; shift 2 ;;
    --kills) kills=$2; shift 2 ;;
    --pieces) pieces=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --verify-every) verify_every=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "kill_harness: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -x "$dbhost" ] || { echo "kill_harness: no dbhost at $dbhost" >&2; exit 2; }
command -v sqlite3 >/dev/null || { echo "kill_harness: sqlite3 is needed" >&2; exit 2; }

out=$(mktemp -d /tmp/dbhost-crash-XXXXXX)
if [ "$keep" = 1 ]; then echo "kill_harness: keeping $out"; else trap 'rm -rf "$out"' EXIT; fi
results="MAIL ZIPCOUNT 3DGTZIP CATEGORY SUMPOSTG CAT2 CAT3"
fail() { echo "kill_harness: FAIL: $*" >&2; echo "kill_harness: state kept in $out" >&2; trap - EXIT; exit 1; }
now_ms() { date +%s%3N; }

# The inputs, once; the reference run in a directory of its own.
awk -F, -v pieces="$pieces" -f "$here/make_mailing.awk" "$root/examples/names.csv" > "$out/names.csv"
mkdir -p "$out/ref/work" "$out/ref/priv" "$out/work" "$out/priv" "$out/expected" "$out/inputs"
"$dbhost" --priv "$out/ref/priv" import "$out/names.csv" "$out/ref/work/NAMES.DB" >/dev/null 2>&1
"$dbhost" --priv "$out/ref/priv" import "$root/examples/rate.csv" "$out/ref/work/RATE.DB" \
  --type FirstClassPresort=N --type NormalRate=N >/dev/null 2>&1
cp "$out/ref/work/NAMES.DB" "$out/ref/work/RATE.DB" "$out/work/"
cp "$out/ref/work/NAMES.DB" "$out/ref/work/RATE.DB" "$out/inputs/"
start=$(now_ms)
"$dbhost" --priv "$out/ref/priv" run MAILPREP --set workdir="$out/ref/work" --no-windows \
  > "$out/ref/run.out" 2> "$out/ref/run.err" || { cat "$out/ref/run.err"; fail "the uninterrupted run failed"; }
duration=$(( $(now_ms) - start ))
for t in $results; do
  "$dbhost" --priv "$out/ref/priv" export ":WORK:$t.DB" "$out/expected/$t.csv" >/dev/null 2>&1 ||
    fail "cannot export the reference $t.DB"
done
"$dbhost" --priv "$out/ref/priv" print MAILSUMM -o - > "$out/expected/summary.txt" 2>/dev/null ||
  fail "cannot print the reference summary"
echo "kill_harness: $pieces pieces, uninterrupted run ${duration} ms, $kills kills, seed $seed"

check_print() {  # $1: what happened, for messages
  # The mailing a kill leaves prints whole or not at all: every run has the
  # same inputs, so a printed summary is the reference's.
  if "$dbhost" --priv "$out/priv" print MAILSUMM -o - > "$out/summary.txt" 2> "$out/print.err"; then
    cmp -s "$out/summary.txt" "$out/expected/summary.txt" || fail "$1: print MAILSUMM printed another summary"
  else
    grep -q "the last MAILPREP in $out/work did not finish: run it again" "$out/print.err" ||
      fail "$1: print MAILSUMM: $(cat "$out/print.err")"
  fi
}

check_tables() {  # $1: what happened, for messages
  local f
  for f in "$out"/work/*.DB "$out"/priv/*.DB; do
    [ -e "$f" ] || continue
    # Read first as a command that only reads it: a change the kill cut
    # off is undone, never reported as damage.
    "$dbhost" --priv "$out/priv" export "$f" "$out/check.csv" > /dev/null 2> "$out/check.err" ||
      fail "$1: dbhost export $f: $(cat "$out/check.err")"
    local verdict
    verdict=$(sqlite3 "$f" 'pragma integrity_check' 2>&1) || verdict="sqlite3 failed: $verdict"
    [ "$verdict" = ok ] || fail "$1: $f fails the integrity check: $verdict"
    "$dbhost" --priv "$out/priv" info "$f" > /dev/null 2> "$out/info.err" ||
      fail "$1: dbhost info $f: $(cat "$out/info.err")"
  done
  cmp -s "$out/inputs/NAMES.DB" "$out/work/NAMES.DB" || fail "$1: NAMES.DB changed"
  cmp -s "$out/inputs/RATE.DB" "$out/work/RATE.DB" || fail "$1: RATE.DB changed"
}

rerun_and_compare() {  # $1: what happened, for messages
  "$dbhost" --priv "$out/priv" run MAILPREP --set workdir="$out/work" --no-windows \
    > "$out/rerun.out" 2> "$out/rerun.err" || fail "$1: the re-run failed: $(tail -n 3 "$out/rerun.err")"
  local t
  for t in $results; do
    "$dbhost" --priv "$out/priv" export ":WORK:$t.DB" "$out/got.csv" >/dev/null 2> "$out/export.err" ||
      fail "$1: cannot export $t.DB after the re-run: $(cat "$out/export.err")"
    cmp -s "$out/expected/$t.csv" "$out/got.csv" || fail "$1: $t.DB after the re-run differs from the reference"
  done
  for t in ZC1 CAT1 CAT; do
    [ ! -e "$out/work/$t.DB" ] || fail "$1: temporary table $t.DB left after the re-run"
  done
  local junk
  junk=$(find "$out/work" "$out/priv" -maxdepth 1 -name '.*.partial*' | head -n 3)
  [ -z "$junk" ] || fail "$1: partial files left after the re-run: $junk"
  check_tables "$1, then a full re-run"
}

RANDOM=$seed
window=$(( duration * 11 / 10 + 1 ))
finished_before_kill=0
for i in $(seq 1 "$kills"); do
  delay=$(( (RANDOM * 32768 + RANDOM) % window ))
  "$dbhost" --priv "$out/priv" run MAILPREP --set workdir="$out/work" --no-windows \
    > "$out/run.out" 2> "$out/run.err" &
  pid=$!
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  if kill -KILL "$pid" 2>/dev/null; then :; else finished_before_kill=$((finished_before_kill + 1)); fi
  wait "$pid" 2>/dev/null || true
  stage=$(tail -n 1 "$out/run.err" 2>/dev/null || true)
  what="kill $i at ${delay} ms (last message: ${stage:-none})"
  check_tables "$what"
  [ ! -e "$out/work/MAIL.DB" ] || check_print "$what"
  if [ $((i % verify_every)) = 0 ] || [ "$i" = "$kills" ]; then rerun_and_compare "$what"; fi
done
echo "kill_harness: $kills kills survived ($finished_before_kill runs had finished before their kill)"
