#!/usr/bin/env bash
# A server that stops in the middle of a mailing's write.
#
# A mailing (store_lib.sh: the presort, or the mailing of commands, whose
# import is where it is stopped) runs on a schema of a throw-away server of
# the test's own; while it writes, the server is stopped as a crash would
# stop it (pg_ctl stop -m immediate). The run fails with a clear error
# naming the alias, and a non-zero exit. Started again, the server holds no
# table built aside or half swapped in, every table whole, the tables the
# run was replacing or reading as they were, no writer lock, and a re-run
# there finishes with what a run on a folder gives.
#
#   server_stop_test.sh DBHOST [PIECES] [presort|commands]
set -euo pipefail
dbhost=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
pieces=${2:-100000}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=store_lib.sh
. "$here/store_lib.sh"
server_test_begin server_stop_test
set_mailing "${3:-commands}"
host() { "$dbhost" --priv "$out/priv" "$@"; }

awk -F, -v pieces="$pieces" -f "$here/make_mailing.awk" "$store_root/examples/names.csv" > "$out/names.csv"
write_mailing_queries "$out"
mkdir -p "$out/ref/work" "$out/ref/priv" "$out/before"
"$dbhost" --priv "$out/ref/priv" alias WORK "$out/ref/work" >/dev/null
import_inputs "$out/ref/priv" "$out/names.csv"
run_mailing "$out/ref/priv" "$out/ref/work" "$out/names.csv" "$out" >/dev/null 2>&1 ||
  fail "the mailing on a folder failed"

# The schema's tables before the run: the presort's inputs, or the small
# sample list that the mailing of commands replaces.
place=$(server_uri work)
host alias WORK "$place" >/dev/null
if [ "$mailing" = presort ]; then
  import_inputs "$out/priv" "$out/names.csv"
else
  import_inputs "$out/priv" "$store_root/examples/names.csv"
fi
kept=${mailing_inputs:-NAMES}
for t in $kept; do
  host export ":WORK:$t.DB" "$out/before/$t.csv" >/dev/null 2>&1 || fail "cannot export $t.DB before the run"
done

# The mailing, stopped while it writes.
start_mailing "$out/priv" "$place" "$out/names.csv" "$out" > "$out/run.out" 2> "$out/run.err"
run=$!
server_await_writing "$run"
server_lock_held || fail "the mailing writes without the writer lock"
sleep 0.1
kill -0 "$run" 2>/dev/null || fail "the mailing ended before the server was stopped: use a longer list"
server_halt
rc=0
wait "$run" || rc=$?
[ "$rc" != 0 ] || fail "the mailing succeeded with its server stopped"
grep -q "alias WORK" "$out/run.err" || fail "the error names no alias: $(cat "$out/run.err")"
grep -q "Segmentation\|terminate called" "$out/run.err" && fail "the mailing crashed: $(cat "$out/run.err")"

# Started again: nothing half made, every table whole, what was there before
# as it was.
server_resume
server_lock_free_within 2 "the server started again"
debris=$(server_debris work)
[ -z "$debris" ] || fail "left in the schema after the restart: $debris"
for t in $(store_tables "$place"); do
  host export ":WORK:$t" "$out/after.csv" >/dev/null 2> "$out/export.err" ||
    fail "$t unreadable after the restart: $(cat "$out/export.err")"
done
for t in $kept; do
  host export ":WORK:$t.DB" "$out/after.csv" >/dev/null 2>&1 || fail "$t.DB is gone after the restart"
  cmp -s "$out/before/$t.csv" "$out/after.csv" || fail "$t.DB is not as it was before the cut-off run"
done

run_mailing "$out/priv" "$place" "$out/names.csv" "$out" > "$out/rerun.out" 2> "$out/rerun.err" ||
  fail "the re-run after the restart failed: $(tail -n 3 "$out/rerun.err")"
for t in $mailing_results; do
  "$dbhost" --priv "$out/ref/priv" export ":WORK:$t.DB" "$out/expected.csv" >/dev/null 2>&1
  host export ":WORK:$t.DB" "$out/got.csv" >/dev/null 2>&1 || fail "cannot export $t.DB after the re-run"
  cmp -s "$out/expected.csv" "$out/got.csv" || fail "$t.DB after the re-run differs from the folder's"
done
echo "server stop: ok ($(grep -m 1 "alias WORK" "$out/run.err"))"
