#!/usr/bin/env bash
# Kills a mailing with SIGKILL at random instants and checks what a kill
# leaves behind, on a folder or on a schema of a server.
#
# A mailing of --pieces addresses is made once; one uninterrupted run in a
# folder of its own gives the reference results. Then the working place (a
# folder, or with --store server a schema of a throw-away PostgreSQL server
# of the test's own) runs the mailing uninterrupted once, which measures its
# duration, and then, again and again, a run there is started and killed
# (its whole process group) after a random delay between 0 and 1.1 times
# that duration. After each kill:
#   - every table reads as a sound table to a command that only reads it
#     (`dbhost export`: a change cut off is undone) and to `dbhost info`; a
#     folder's files pass SQLite's integrity check; a server's schema holds
#     no table built aside and never swapped in, and no table without its
#     field rows or field rows without their table, and its writer lock is
#     free within 2 s;
#   - the inputs are what they were before (--mailing presort: NAMES.DB and
#     RATE.DB), or every table is as it was before or after one of the run's
#     commands (--mailing commands);
#   - (presort) the summary prints as the reference's, a folder's, or is
#     refused because the run did not finish;
#   - (every --verify-every kills) a full re-run succeeds and every result
#     table exports exactly as the reference's does, and nothing a killed
#     run made for itself is left.
# Between verifications a kill hits a run that starts over the debris of the
# kill before, which is the harder case. What a kill does to the posts of
# one cursor (the earlier records kept, the surviving posts a whole prefix,
# every post known durable there) is checked by post_kill_test.sh.
#
# The mailings: presort, `run MAILPREP`; commands, the clean-up, the import
# of the list, a changing query and a counting query (store_lib.sh).
#
#   kill_harness.sh [--dbhost PATH] [--store folder|server] [--mailing presort|commands]
#                   [--kills N] [--pieces N] [--seed S] [--verify-every K] [--keep]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
dbhost=${DBHOST:-$root/build/dbhost}
store=folder
mailing=presort
kills=20
pieces=100000
seed=$$
verify_every=1
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --dbhost) dbhost=$2; shift 2 ;;
    --store) store=$2; shift 2 ;;
    --mailing) mailing=$2; shift 2 ;;
    --kills) kills=$2; shift 2 ;;
    --pieces) pieces=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --verify-every) verify_every=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "kill_harness: unknown argument $1" >&2; exit 2 ;;
  esac
done
case $store in folder|server) ;; *) echo "kill_harness: --store folder|server" >&2; exit 2 ;; esac
[ -x "$dbhost" ] || { echo "kill_harness: no dbhost at $dbhost" >&2; exit 2; }
command -v sqlite3 >/dev/null || { echo "kill_harness: sqlite3 is needed" >&2; exit 2; }
dbhost=$(cd "$(dirname "$dbhost")" && pwd)/$(basename "$dbhost")

out=$(mktemp -d /tmp/dbhost-crash-XXXXXX)
fail() { echo "kill_harness: FAIL: $*" >&2; echo "kill_harness: state kept in $out" >&2; trap - EXIT; server_stop; exit 1; }
# shellcheck source=store_lib.sh
. "$here/store_lib.sh"
if [ "$keep" = 1 ]; then
  echo "kill_harness: keeping $out"
  trap 'server_stop' EXIT
else
  trap 'server_stop; rm -rf "$out"' EXIT
fi
set_mailing "$mailing"
results=$mailing_results
inputs=$mailing_inputs
now_ms() { date +%s%3N; }
host() { "$dbhost" --priv "$out/priv" "$@"; }
[ "$store" = folder ] || server_start

# Exports tables $2.. of the alias WORK of private folder $1 into folder $out/$3.
export_tables() {
  local priv=$1 into=$out/$2 t
  shift 2
  mkdir -p "$into"
  for t in "$@"; do
    "$dbhost" --priv "$priv" export ":WORK:$t.DB" "$into/$t.csv" >/dev/null 2>&1 || rm -f "$into/$t.csv"
  done
}

# The inputs, once; the reference run in a folder of its own.
awk -F, -v pieces="$pieces" -f "$here/make_mailing.awk" "$root/examples/names.csv" > "$out/names.csv"
write_mailing_queries "$out"
mkdir -p "$out/ref/work" "$out/ref/priv" "$out/priv"
"$dbhost" --priv "$out/ref/priv" alias WORK "$out/ref/work" >/dev/null
import_inputs "$out/ref/priv" "$out/names.csv"
run_mailing "$out/ref/priv" "$out/ref/work" "$out/names.csv" "$out" > "$out/ref/run.out" 2> "$out/ref/run.err" ||
  { cat "$out/ref/run.err"; fail "the uninterrupted run failed"; }
export_tables "$out/ref/priv" expected $results $inputs
for t in $results; do [ -e "$out/expected/$t.csv" ] || fail "cannot export the reference $t.DB"; done
if [ "$mailing" = presort ]; then
  "$dbhost" --priv "$out/ref/priv" print MAILSUMM -o - > "$out/expected/summary.txt" 2>/dev/null ||
    fail "cannot print the reference summary"
else
  # What every table is before and after each command of the mailing, once
  # it has run before: the tables a kill may leave.
  export_tables "$out/ref/priv" states/0 $results
  for step in $(seq 1 $mailing_steps); do
    mailing_step "$step" "$out/ref/priv" "$out/ref/work" "$out/names.csv" "$out" >/dev/null 2>&1 ||
      fail "step $step of the reference mailing failed"
    export_tables "$out/ref/priv" "states/$step" $results
  done
fi

# The working place, its inputs and one uninterrupted run there.
place=$(store_place "$store" work)
host alias WORK "$place" >/dev/null
import_inputs "$out/priv" "$out/names.csv"
export_tables "$out/priv" inputs $inputs
if [ "$store" = folder ]; then for t in $inputs; do cp "$place/$t.DB" "$out/inputs/"; done; fi
start=$(now_ms)
run_mailing "$out/priv" "$place" "$out/names.csv" "$out" > "$out/run.out" 2> "$out/run.err" ||
  fail "the uninterrupted run on the $store failed: $(tail -n 3 "$out/run.err")"
duration=$(( $(now_ms) - start ))
echo "kill_harness: $mailing on a $store, $pieces pieces, uninterrupted run ${duration} ms, $kills kills, seed $seed"

check_print() {  # $1: what happened, for messages
  # The mailing a kill leaves prints whole or not at all: every run has the
  # same inputs, so a printed summary is the reference's.
  if host print MAILSUMM -o - > "$out/summary.txt" 2> "$out/print.err"; then
    cmp -s "$out/summary.txt" "$out/expected/summary.txt" || fail "$1: print MAILSUMM printed another summary"
    printed=$((printed + 1))
  else
    refused=$((refused + 1))
    grep -qF "the last MAILPREP in $place did not finish: run it again" "$out/print.err" ||
      fail "$1: print MAILSUMM: $(cat "$out/print.err")"
  fi
}

# Whether table $1's export $2 is what the table is in some state of the
# mailing of commands.
known_state() {
  local s
  for s in "$out"/states/*; do cmp -s "$2" "$s/$1.csv" && return 0; done
  return 1
}

check_tables() {  # $1: what happened, for messages
  local f t
  if [ "$store" = server ]; then
    server_lock_free_within 2 "$1"
    local debris; debris=$(server_debris work)
    [ -z "$debris" ] || fail "$1: left in the schema: $debris"
  fi
  # Every table read first by commands that only read it: a change the
  # kill cut off is undone, never reported as damage.
  for t in $(store_tables "$place"); do
    host export ":WORK:$t" "$out/check.csv" > /dev/null 2> "$out/check.err" ||
      fail "$1: dbhost export $t: $(cat "$out/check.err")"
    host info ":WORK:$t" > /dev/null 2> "$out/info.err" || fail "$1: dbhost info $t: $(cat "$out/info.err")"
    if [ "$mailing" = commands ]; then
      known_state "${t%.DB}" "$out/check.csv" || fail "$1: $t is as it is before or after none of the commands"
    fi
  done
  for f in "$out"/priv/*.DB; do
    [ -e "$f" ] || continue
    host export "$f" "$out/check.csv" > /dev/null 2> "$out/check.err" ||
      fail "$1: dbhost export $f: $(cat "$out/check.err")"
    host info "$f" > /dev/null 2> "$out/info.err" || fail "$1: dbhost info $f: $(cat "$out/info.err")"
  done
  for f in "$out"/work/*.DB "$out"/priv/*.DB; do
    [ -e "$f" ] || continue
    local verdict
    verdict=$(sqlite3 "$f" 'pragma integrity_check' 2>&1) || verdict="sqlite3 failed: $verdict"
    [ "$verdict" = ok ] || fail "$1: $f fails the integrity check: $verdict"
  done
  [ "$mailing" = presort ] || store_tables "$place" | grep -qx NAMES.DB || fail "$1: NAMES.DB is gone"
  for t in $inputs; do
    if [ "$store" = folder ]; then
      cmp -s "$out/inputs/$t.DB" "$place/$t.DB" || fail "$1: $t.DB changed"
    else
      host export ":WORK:$t.DB" "$out/check.csv" > /dev/null 2>&1 || fail "$1: cannot export $t.DB"
      cmp -s "$out/inputs/$t.csv" "$out/check.csv" || fail "$1: $t.DB changed"
    fi
  done
}

rerun_and_compare() {  # $1: what happened, for messages
  run_mailing "$out/priv" "$place" "$out/names.csv" "$out" > "$out/rerun.out" 2> "$out/rerun.err" ||
    fail "$1: the re-run failed: $(tail -n 3 "$out/rerun.err")"
  local t
  for t in $results; do
    host export ":WORK:$t.DB" "$out/got.csv" >/dev/null 2> "$out/export.err" ||
      fail "$1: cannot export $t.DB after the re-run: $(cat "$out/export.err")"
    cmp -s "$out/expected/$t.csv" "$out/got.csv" || fail "$1: $t.DB after the re-run differs from the reference"
  done
  for t in ZC1 CAT1 CAT; do
    ! store_tables "$place" | grep -qx "$t.DB" || fail "$1: temporary table $t.DB left after the re-run"
  done
  local junk
  junk=$(find "$out/work" "$out/priv" -maxdepth 1 -name '.*.partial*' 2>/dev/null | head -n 3 || true)
  [ -z "$junk" ] || fail "$1: partial files left after the re-run: $junk"
  check_tables "$1, then a full re-run"
}

RANDOM=$seed
window=$(( duration * 11 / 10 + 1 ))
finished_before_kill=0 printed=0 refused=0
for i in $(seq 1 "$kills"); do
  delay=$(( (RANDOM * 32768 + RANDOM) % window ))
  start_mailing "$out/priv" "$place" "$out/names.csv" "$out" > "$out/run.out" 2> "$out/run.err"
  pid=$!
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  # The group, or the process itself when it has not made its group yet.
  if kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null; then :; else finished_before_kill=$((finished_before_kill + 1)); fi
  wait "$pid" 2>/dev/null || true
  await_group_gone "$pid"
  stage=$(tail -n 1 "$out/run.err" 2>/dev/null || true)
  what="kill $i at ${delay} ms (last message: ${stage:-none})"
  check_tables "$what"
  if [ "$mailing" = presort ] && store_tables "$place" | grep -qx MAIL.DB; then check_print "$what"; fi
  if [ $((i % verify_every)) = 0 ] || [ "$i" = "$kills" ]; then rerun_and_compare "$what"; fi
done
echo "kill_harness: $kills kills survived ($finished_before_kill runs had finished before their kill)"
[ "$mailing" != presort ] ||
  echo "kill_harness: after the kills $printed summaries printed as the reference's, $refused refused as unfinished"
