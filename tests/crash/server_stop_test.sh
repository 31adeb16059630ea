#!/usr/bin/env bash
# A server that stops in the middle of a mailing's write.
#
# The mailing of commands (store_lib.sh) runs on a schema of a throw-away
# server of the test's own; while its import writes the address list the
# server is stopped as a crash would stop it (pg_ctl stop -m immediate).
# The run fails with a clear error naming the alias, and a non-zero exit.
# Started again, the server holds no table built aside or half swapped in,
# the list as it was before the import, no writer lock, and a re-run there
# finishes with what a run on a folder gives.
#
#   server_stop_test.sh DBHOST [PIECES]
set -euo pipefail
dbhost=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
pieces=${2:-100000}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=store_lib.sh
. "$here/store_lib.sh"
server_test_begin server_stop_test
host() { "$dbhost" --priv "$out/priv" "$@"; }

awk -F, -v pieces="$pieces" -f "$here/make_mailing.awk" "$store_root/examples/names.csv" > "$out/names.csv"
write_mailing_queries "$out"
mkdir -p "$out/ref/work" "$out/ref/priv"
"$dbhost" --priv "$out/ref/priv" alias WORK "$out/ref/work" >/dev/null
commands_mailing "$out/ref/priv" "$out/ref/work" "$out/names.csv" "$out" >/dev/null 2>&1 ||
  fail "the mailing on a folder failed"

place=$(server_uri work)
host alias WORK "$place" >/dev/null
host import "$store_root/examples/names.csv" ":WORK:NAMES.DB" >/dev/null 2>&1 || fail "cannot import the small list"
host export ":WORK:NAMES.DB" "$out/before.csv" >/dev/null 2>&1 || fail "cannot export the small list"

# The mailing, stopped once its import holds the writer lock and writes.
bash "$here/store_lib.sh" "$dbhost" commands_mailing "$out/priv" "$place" "$out/names.csv" "$out" \
  > "$out/run.out" 2> "$out/run.err" &
run=$!
server_await_copy "$run"
server_lock_held || fail "the import writes without the writer lock"
sleep 0.1
kill -0 "$run" 2>/dev/null || fail "the mailing ended before the server was stopped: use a longer list"
server_halt
rc=0
wait "$run" || rc=$?
[ "$rc" != 0 ] || fail "the mailing succeeded with its server stopped"
grep -q "alias WORK" "$out/run.err" || fail "the error names no alias: $(cat "$out/run.err")"
grep -q "Segmentation\|terminate called" "$out/run.err" && fail "the mailing crashed: $(cat "$out/run.err")"

server_resume
server_lock_free_within 2 "the server started again"
debris=$(server_debris work)
[ -z "$debris" ] || fail "left in the schema after the restart: $debris"
host export ":WORK:NAMES.DB" "$out/after.csv" >/dev/null 2> "$out/export.err" ||
  fail "NAMES.DB unreadable after the restart: $(cat "$out/export.err")"
cmp -s "$out/before.csv" "$out/after.csv" || fail "NAMES.DB is not the list it was before the cut-off import"

commands_mailing "$out/priv" "$place" "$out/names.csv" "$out" > "$out/rerun.out" 2> "$out/rerun.err" ||
  fail "the re-run after the restart failed: $(tail -n 3 "$out/rerun.err")"
for t in $mailing_tables; do
  "$dbhost" --priv "$out/ref/priv" export ":WORK:$t.DB" "$out/expected.csv" >/dev/null 2>&1
  host export ":WORK:$t.DB" "$out/got.csv" >/dev/null 2>&1 || fail "cannot export $t.DB after the re-run"
  cmp -s "$out/expected.csv" "$out/got.csv" || fail "$t.DB after the re-run differs from the folder's"
done
echo "server stop: ok ($(grep -m 1 "alias WORK" "$out/run.err"))"
