#!/usr/bin/env bash
# Kills a writer posting through a table cursor (post_driver) with SIGKILL
# at random instants and checks what the store promises of posts (see
# host/store/README.md, Durability):
#   - the table passes the host's own check, and SQLite's integrity check
#     on a folder; on a server (a schema of a throw-away server of the
#     test's own) nothing half made is left and the writer lock is free
#     within 2 s;
#   - its earlier state is all there, unchanged: the K records it held
#     before the run;
#   - the run's posts that survive are its first M posts, each whole (no
#     gap, no half record): a kill loses a tail of uncommitted posts only;
#   - every post the writer knew to be durable (a group committed by the
#     process taking a lock) survives: M is at least the last "durable" mark.
#
#   post_kill_test.sh DRIVER DBHOST [KILLS] [folder|server] [POSTS]
set -euo pipefail
driver=${1:?usage: post_kill_test.sh DRIVER DBHOST [KILLS] [folder|server] [POSTS]}
dbhost=${2:?usage: post_kill_test.sh DRIVER DBHOST [KILLS] [folder|server] [POSTS]}
kills=${3:-12}
store=${4:-folder}
posts=${5:-100000}
here=$(cd "$(dirname "$0")" && pwd)
command -v sqlite3 >/dev/null || { echo "post_kill_test: sqlite3 is needed" >&2; exit 2; }
out=$(mktemp -d /tmp/dbhost-post-kill-XXXXXX)
fail() { echo "post_kill_test: FAIL: $*" >&2; trap - EXIT; server_stop; echo "post_kill_test: state kept in $out" >&2; exit 1; }
# shellcheck source=store_lib.sh
. "$here/store_lib.sh"
trap 'server_stop; rm -rf "$out"' EXIT
now_ms() { date +%s%3N; }
earlier=1000
[ "$store" = folder ] || server_start

# The run's tables in their earlier state: a copy of the pristine files, or
# on a server made anew in a schema of their own.
mkdir -p "$out/pristine" "$out/priv"
if [ "$store" = server ]; then
  place=$(server_uri run)
  fresh_run() {
    server_sql 'SET client_min_messages = warning; DROP SCHEMA IF EXISTS run CASCADE' >/dev/null
    "$driver" init "$out/priv" "$place" "$earlier" || fail "cannot make the earlier state"
  }
  records() { server_sql 'SELECT "Num" || $$|$$ || "Text" FROM run."POSTS.DB" ORDER BY _pos'; }
  # A killed writer's lock goes with its connection; nothing half made stays.
  check_store() {
    server_lock_free_within 2 "$1"
    local debris; debris=$(server_debris run)
    [ -z "$debris" ] || fail "$1: left in the schema: $debris"
  }
else
  place=$out/run
  mkdir -p "$place"
  "$driver" init "$out/priv" "$out/pristine" "$earlier" || fail "cannot make the earlier state"
  fresh_run() { rm -rf "$place"; mkdir -p "$place"; cp "$out/pristine/"*.DB "$place/"; }
  records() { sqlite3 "$place/POSTS.DB" 'select Num || "|" || Text from records order by _pos'; }
  check_store() {
    local verdict
    verdict=$(sqlite3 "$place/POSTS.DB" 'pragma integrity_check' 2>&1) || true
    [ "$verdict" = ok ] || fail "$1: POSTS.DB fails the integrity check: $verdict"
  }
fi
"$dbhost" --priv "$out/priv" alias POSTS "$place" >/dev/null
# The expected records: I, textOf(I) as post_driver makes them.
expected() { awk -v n="$1" 'BEGIN { for (i = 1; i <= n; i++) { t = "r" i "-"; for (j = 0; j < i % 50; j++) t = t "x"; print i "|" t } }'; }
expected "$earlier" > "$out/earlier.txt"

# One uninterrupted run, for its duration.
fresh_run
start=$(now_ms)
"$driver" post "$out/priv" "$place" "$posts" > "$out/full.out" || fail "the uninterrupted run failed"
duration=$(( $(now_ms) - start ))
grep -q "^closed $((earlier + posts))\$" "$out/full.out" || fail "the uninterrupted run did not post everything"
records > "$out/got.txt"
expected $((earlier + posts)) | cmp -s - "$out/got.txt" || fail "the uninterrupted run left other records"
echo "post_kill_test: on a $store, $posts posts over $earlier records in ${duration} ms, $kills kills"

RANDOM=$$
for i in $(seq 1 "$kills"); do
  fresh_run
  delay=$(( (RANDOM * 32768 + RANDOM) % (duration + 1) ))
  "$driver" post "$out/priv" "$place" "$posts" > "$out/kill.out" 2>&1 &
  pid=$!
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  what="kill $i at ${delay} ms"
  durable=$(sed -n 's/^\(durable\|closed\) //p' "$out/kill.out" | tail -n 1)
  durable=${durable:-$earlier}
  check_store "$what"
  "$dbhost" --priv "$out/priv" info ":POSTS:POSTS.DB" > /dev/null 2>&1 || fail "$what: dbhost info refuses POSTS.DB"
  records > "$out/got.txt"
  kept=$(wc -l < "$out/got.txt")
  head -n "$earlier" "$out/got.txt" | cmp -s - "$out/earlier.txt" || fail "$what: the earlier records changed"
  expected "$kept" | cmp -s - "$out/got.txt" || fail "$what: the surviving posts are not the run's first $((kept - earlier)), whole"
  [ "$kept" -ge "$durable" ] || fail "$what: $kept records survive, but the writer knew $durable to be durable"
  echo "post_kill_test: $what: $((kept - earlier)) posts survive, $((durable - earlier)) were known durable"
done
echo "post_kill_test: $kills kills, every one lost only posts not yet committed"
