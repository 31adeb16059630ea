#!/usr/bin/env bash
# Two commands on one working directory at once.
#
# The working directory holds the results of a small mailing A; then a run
# of a large mailing B starts. While B runs:
#   - a second `run MAILPREP` on the same directory fails at once (it ends
#     while B still runs) with a message saying another command is at work,
#     and leaves B to finish with the right results;
#   - `print MAILSUMM` either refuses clearly or waits; if it prints, what it
#     prints is wholly A's summary or wholly B's, never a mix.
# B then finishes with the results of an uninterrupted run of B.
#
#   second_run_test.sh DBHOST EXAMPLES_DIR
set -euo pipefail
dbhost=$1
examples=$2
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d /tmp/dbhost-second-run-XXXXXX)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
results="MAIL ZIPCOUNT 3DGTZIP CATEGORY SUMPOSTG CAT2 CAT3"
host() { "$dbhost" --priv "$out/priv" "$@"; }

awk -F, -v pieces=150000 -f "$here/../crash/make_mailing.awk" "$examples/names.csv" > "$out/big.csv"
mkdir -p "$out/work" "$out/priv" "$out/ref/work" "$out/ref/priv"
host import "$examples/rate.csv" "$out/work/RATE.DB" --type FirstClassPresort=N --type NormalRate=N >/dev/null 2>&1
cp "$out/work/RATE.DB" "$out/ref/work/"

# The reference of B, run alone; its summary as text.
"$dbhost" --priv "$out/ref/priv" import "$out/big.csv" "$out/ref/work/NAMES.DB" >/dev/null 2>&1
"$dbhost" --priv "$out/ref/priv" run MAILPREP --set workdir="$out/ref/work" --no-windows >/dev/null 2>&1
"$dbhost" --priv "$out/ref/priv" print MAILSUMM -o - > "$out/summary_b.txt" 2>/dev/null
for t in $results; do
  "$dbhost" --priv "$out/ref/priv" export ":WORK:$t.DB" "$out/ref/$t.csv" >/dev/null 2>&1
done

# Mailing A's results in the working directory, and its summary.
host import "$examples/names.csv" "$out/work/NAMES.DB" >/dev/null 2>&1
host run MAILPREP --set workdir="$out/work" --no-windows >/dev/null 2>&1
host print MAILSUMM -o - > "$out/summary_a.txt" 2>/dev/null
cmp -s "$out/summary_a.txt" "$out/summary_b.txt" && fail "the two mailings give one summary: the test shows nothing"
host import "$out/big.csv" "$out/work/NAMES.DB" --replace >/dev/null 2>&1
cp "$out/work/NAMES.DB" "$out/names_b.DB"

# Run B; wait until it is past its first stage, so that it holds the directory.
host run MAILPREP --set workdir="$out/work" --no-windows > "$out/b.out" 2> "$out/b.err" &
b=$!
for _ in $(seq 1 600); do
  grep -q "Generating Zip Code List" "$out/b.err" 2>/dev/null && break
  kill -0 "$b" 2>/dev/null || break
  sleep 0.01
done
grep -q "Generating Zip Code List" "$out/b.err" || fail "run B did not get to its second stage: $(cat "$out/b.err")"
kill -0 "$b" 2>/dev/null || fail "run B ended before the second run could start: use a bigger mailing"


# The second run.
if host run MAILPREP --set workdir="$out/work" --no-windows > "$out/c.out" 2> "$out/c.err"; then
  fail "a second run on the same directory succeeded"
fi
kill -0 "$b" 2>/dev/null || fail "the second run did not fail at once: run B ended before it"
grep -qi "another dbhost command" "$out/c.err" || fail "the second run's message: $(cat "$out/c.err")"
grep -q "$out/work" "$out/c.err" || fail "the second run's message names no directory: $(cat "$out/c.err")"

# The report during the run.
print_rc=0
host print MAILSUMM -o - > "$out/during.txt" 2> "$out/during.err" || print_rc=$?
if [ "$print_rc" = 0 ]; then
  cmp -s "$out/during.txt" "$out/summary_a.txt" || cmp -s "$out/during.txt" "$out/summary_b.txt" ||
    fail "print during the run printed a summary that is neither mailing's"
else
  grep -qi "another dbhost command" "$out/during.err" || fail "print during the run: $(cat "$out/during.err")"
  [ ! -s "$out/during.txt" ] || fail "print refused but wrote part of a summary"
fi
# A refused PDF leaves no file.
if ! host print MAILSUMM -o "$out/during.pdf" 2> "$out/during_pdf.err"; then
  [ ! -e "$out/during.pdf" ] || fail "a refused print left $out/during.pdf"
fi

wait "$b" || fail "run B failed: $(tail -n 3 "$out/b.err")"
cmp -s "$out/names_b.DB" "$out/work/NAMES.DB" || fail "NAMES.DB changed"
for t in $results; do
  host export ":WORK:$t.DB" "$out/got.csv" >/dev/null 2>&1 || fail "cannot export $t.DB after run B"
  cmp -s "$out/ref/$t.csv" "$out/got.csv" || fail "$t.DB after run B differs from B run alone"
done
host print MAILSUMM -o - > "$out/after.txt" 2>/dev/null
cmp -s "$out/after.txt" "$out/summary_b.txt" || fail "the summary after run B differs from B run alone"
echo "second run: ok (print during the run: $([ "$print_rc" = 0 ] && echo waited or printed || echo refused))"
