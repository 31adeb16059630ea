#!/usr/bin/env bash
# Kills a writer posting through a table cursor (post_driver) with SIGKILL
# at random instants and checks what the store promises of posts (see
# host/store/README.md, Durability):
#   - the table passes SQLite's integrity check and the host's own check;
#   - its earlier state is all there, unchanged: the K records it held
#     before the run;
#   - the run's posts that survive are its first M posts, each whole (no
#     gap, no half record): a kill loses a tail of uncommitted posts only;
#   - every post the writer knew to be durable (a group committed by the
#     process taking a lock) survives: M is at least the last "durable" mark.
#
#   post_kill_test.sh DRIVER DBHOST [KILLS]
set -euo pipefail
driver=${1:?usage: post_kill_test.sh DRIVER DBHOST [KILLS]}
dbhost=${2:?usage: post_kill_test.sh DRIVER DBHOST [KILLS]}
kills=${3:-12}
command -v sqlite3 >/dev/null || { echo "post_kill_test: sqlite3 is needed" >&2; exit 2; }
out=$(mktemp -d /tmp/dbhost-post-kill-XXXXXX)
trap 'rm -rf "$out"' EXIT
fail() { echo "post_kill_test: FAIL: $*" >&2; trap - EXIT; echo "post_kill_test: state kept in $out" >&2; exit 1; }
now_ms() { date +%s%3N; }
earlier=1000
posts=100000

mkdir -p "$out/pristine" "$out/run"
"$driver" init "$out/pristine" "$earlier" || fail "cannot make the earlier state"
# The expected records: I, textOf(I) as post_driver makes them.
expected() { awk -v n="$1" 'BEGIN { for (i = 1; i <= n; i++) { t = "r" i "-"; for (j = 0; j < i % 50; j++) t = t "x"; print i "|" t } }'; }
expected "$earlier" > "$out/earlier.txt"

# One uninterrupted run, for its duration.
cp "$out/pristine/"*.DB "$out/run/"
start=$(now_ms)
"$driver" post "$out/run" "$posts" > "$out/full.out" || fail "the uninterrupted run failed"
duration=$(( $(now_ms) - start ))
grep -q "^closed $((earlier + posts))\$" "$out/full.out" || fail "the uninterrupted run did not post everything"
sqlite3 "$out/run/POSTS.DB" 'select Num || "|" || Text from records order by _pos' > "$out/got.txt"
expected $((earlier + posts)) | cmp -s - "$out/got.txt" || fail "the uninterrupted run left other records"
echo "post_kill_test: $posts posts over $earlier records in ${duration} ms, $kills kills"

RANDOM=$$
for i in $(seq 1 "$kills"); do
  rm -rf "$out/run"; mkdir -p "$out/run"; cp "$out/pristine/"*.DB "$out/run/"
  delay=$(( (RANDOM * 32768 + RANDOM) % (duration + 1) ))
  "$driver" post "$out/run" "$posts" > "$out/kill.out" 2>&1 &
  pid=$!
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  what="kill $i at ${delay} ms"
  durable=$(sed -n 's/^\(durable\|closed\) //p' "$out/kill.out" | tail -n 1)
  durable=${durable:-$earlier}
  verdict=$(sqlite3 "$out/run/POSTS.DB" 'pragma integrity_check' 2>&1) || true
  [ "$verdict" = ok ] || fail "$what: POSTS.DB fails the integrity check: $verdict"
  "$dbhost" --priv "$out/run/priv" info "$out/run/POSTS.DB" > /dev/null 2>&1 || fail "$what: dbhost info refuses POSTS.DB"
  sqlite3 "$out/run/POSTS.DB" 'select Num || "|" || Text from records order by _pos' > "$out/got.txt"
  kept=$(wc -l < "$out/got.txt")
  head -n "$earlier" "$out/got.txt" | cmp -s - "$out/earlier.txt" || fail "$what: the earlier records changed"
  expected "$kept" | cmp -s - "$out/got.txt" || fail "$what: the surviving posts are not the run's first $((kept - earlier)), whole"
  [ "$kept" -ge "$durable" ] || fail "$what: $kept records survive, but the writer knew $durable to be durable"
  echo "post_kill_test: $what: $((kept - earlier)) posts survive, $((durable - earlier)) were known durable"
done
echo "post_kill_test: $kills kills, every one lost only posts not yet committed"
