#!/usr/bin/env bash
# What a kill leaves for print.
#
# A presort killed in the middle ("Marking Category 1") leaves a mailing
# that is neither the last one nor the new one: the summary and the labels
# are refused, saying the run did not finish and to run it again, until a
# re-run finishes, which prints what an uninterrupted run prints.
#
# Prints killed while they write leave their temporaries beside the output;
# the next print there removes them, but not the temporary of a print that
# is still alive (stopped, here), which then finishes as if nothing
# happened.
#
#   unfinished_kill_test.sh DBHOST EXAMPLES_DIR [PIECES]
set -euo pipefail
dbhost=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")  # absolute: the test changes folder
examples=$(cd "$2" && pwd)
pieces=${3:-100000}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d /tmp/dbhost-unfinished-kill-XXXXXX)
trap 'rm -rf "$out"' EXIT
fail() { echo "unfinished_kill_test: FAIL: $*" >&2; trap - EXIT; echo "state kept in $out" >&2; exit 1; }
host() { "$dbhost" --priv "$out/priv" "$@"; }  # in the background, "$dbhost" itself, so that $! is its pid
# Waits until `test` (a command) succeeds while process $2 runs.
wait_for() {
  local i
  for i in $(seq 1 3000); do
    eval "$1" && return 0
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.005
  done
  return 1
}
temporaries() { find "$out" -maxdepth 1 -name '.lab.pdf.*.tmp' | wc -l; }

awk -F, -v pieces="$pieces" -f "$here/make_mailing.awk" "$examples/names.csv" > "$out/names.csv"
mkdir -p "$out/work"
host import "$out/names.csv" "$out/work/NAMES.DB" >/dev/null 2>&1
host import "$examples/rate.csv" "$out/work/RATE.DB" --type FirstClassPresort=N --type NormalRate=N >/dev/null 2>&1
host run MAILPREP --set workdir="$out/work" --no-windows >/dev/null 2>&1 || fail "the first run failed"
host print MAILSUMM -o - > "$out/reference.txt" 2>/dev/null || fail "the first summary failed"

# The kill, in the middle of the run.
"$dbhost" --priv "$out/priv" run MAILPREP --set workdir="$out/work" --no-windows > "$out/run.out" 2> "$out/run.err" &
run=$!
wait_for 'grep -q "Marking Category 1" "$out/run.err"' "$run" || fail "the run did not reach Marking Category 1"
kill -KILL "$run"
wait "$run" 2>/dev/null || true
grep -q "Removing Temporary Tables" "$out/run.err" && fail "the run finished before its kill: use a bigger mailing"
expected="the last MAILPREP in $out/work did not finish: run it again"
for report in MAILSUMM MAILLABL; do
  if host print "$report" -o "$out/$report.pdf" 2> "$out/print.err"; then fail "print $report printed a killed run's mailing"; fi
  grep -qF "$expected" "$out/print.err" || fail "print $report after the kill: $(cat "$out/print.err")"
done
host run MAILPREP --set workdir="$out/work" --no-windows >/dev/null 2>&1 || fail "the re-run failed"
host print MAILSUMM -o - > "$out/summary.txt" 2>/dev/null || fail "the summary after the re-run is refused"
cmp -s "$out/summary.txt" "$out/reference.txt" || fail "the summary after the re-run differs from the uninterrupted one"

# Killed prints and a stopped one: each print removes what the killed ones
# left, never the stopped one's.
cd "$out"
own() { find . -maxdepth 1 -name ".lab.pdf.$1-*.tmp"; }
# Starts a print and stops it (SIGSTOP) once its temporary is there; sets
# $caught to its process. A print that finished before its temporary was
# seen (a fast print on a loaded machine) is tried again.
catch_print() {
  local try p
  for try in 1 2 3 4 5 6 7 8; do
    "$dbhost" --priv "$out/priv" print MAILLABL -o lab.pdf 2>/dev/null &
    p=$!
    if wait_for '[ -n "$(own '"$p"')" ]' "$p" && kill -STOP "$p" 2>/dev/null; then
      caught=$p
      return 0
    fi
    wait "$p" 2>/dev/null || true
  done
  fail "a print made no temporary named by its process in 8 tries"
}
kill_print() {  # a print killed while its temporary is there
  catch_print
  kill -KILL "$caught"
  wait "$caught" 2>/dev/null || true
}
kill_print
[ "$(temporaries)" = 1 ] || fail "a killed print left $(temporaries) temporaries"
catch_print
stopped=$caught
live=$(own "$stopped")
[ "$(temporaries)" = 1 ] || fail "the next print did not remove the killed one's temporary"
kill_print
[ -e "$live" ] || fail "a print removed the temporary of a live print"
host print MAILLABL -o lab.pdf 2> print.err || fail "the print after the kills failed: $(cat print.err)"
[ "$(temporaries)" = 1 ] && [ -e "$live" ] ||
  fail "after the next print: $(temporaries) temporaries, the live print's $( [ -e "$live" ] && echo kept || echo removed)"
kill -CONT "$stopped"
wait "$stopped" || fail "the stopped print failed once continued"
[ "$(temporaries)" = 0 ] || fail "$(temporaries) temporaries left once every print ended"
echo "unfinished_kill_test: a killed run is refused until re-run; killed prints' temporaries removed, a live one kept"
