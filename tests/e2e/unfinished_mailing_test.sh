#!/usr/bin/env bash
# A mailing whose last presort did not finish is never printed as if whole.
#
# After a good run of mailing A:
#   - a run over a new list whose checks fail (a rate out of range, a
#     mistyped workdir) writes nothing and leaves WORK where it was: A still
#     prints, unchanged, and the mistyped folder is left empty;
#   - a run that fails after it began writing (a folder in the way of one of
#     its tables) leaves the mailing unfinished: the summary and the labels
#     are refused with a message that says so and what to do, and no output
#     file is written; a finished re-run makes them printable again;
#   - a folder of an older version, with no mark, prints;
#   - MAILWIPE after an unfinished run leaves print saying to run MAILPREP.
#
#   unfinished_mailing_test.sh DBHOST EXAMPLES_DIR
set -euo pipefail
dbhost=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")  # absolute: the test changes folder
examples=$(cd "$2" && pwd)
out=$(mktemp -d /tmp/dbhost-unfinished-XXXXXX)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
host() { "$dbhost" --priv "$out/priv" "$@"; }
mkdir -p "$out/work" "$out/typo"
cd "$out"

host import "$examples/names.csv" work/NAMES.DB >/dev/null 2>&1
host import "$examples/rate.csv" work/RATE.DB --type FirstClassPresort=N --type NormalRate=N >/dev/null 2>&1
host run MAILPREP --set workdir=work --no-windows >/dev/null 2>&1 || fail "the first run failed"
host print MAILSUMM -o - > summary_a.txt 2>/dev/null || fail "the first summary failed"

# Checks that fail: nothing is written, WORK stays, A prints as it was.
head -n 200 "$examples/names.csv" > short.csv
host import short.csv work/NAMES.DB --replace >/dev/null 2>&1
printf 'FirstClassPresort,NormalRate\n10000000000000000,0.32\n' > big_rate.csv
cp work/RATE.DB rate_a.DB
host import big_rate.csv work/RATE.DB --replace --type FirstClassPresort=N --type NormalRate=N >/dev/null 2>&1
if host run MAILPREP --set workdir=work --no-windows > run.out 2> run.err; then fail "a rate of 1e16 was accepted"; fi
grep -q "FirstClassPresort is 10000000000000000: a rate per piece cannot be more than 1000000" run.err ||
  fail "the rate's message: $(cat run.err)"
grep -q "Generating Zip Code List" run.err && fail "the rate was checked only after the first stage"
cp rate_a.DB work/RATE.DB
if host run MAILPREP --set workdir=typo --no-windows > run.out 2> run.err; then fail "a run on an empty folder succeeded"; fi
[ -z "$(ls -A typo)" ] || fail "the mistyped folder was written: $(ls -A typo)"
host print MAILSUMM -o - > summary.txt 2> print.err || fail "A no longer prints after failed checks: $(cat print.err)"
cmp -s summary.txt summary_a.txt || fail "the summary changed after runs that failed their checks"

# A run that fails after it began writing: its mailing is refused.
mkdir work/ZC1.DB
if host run MAILPREP --set workdir=work --no-windows > run.out 2> run.err; then fail "the run succeeded past a folder"; fi
grep -q "Generating Zip Code List" run.err || fail "the run did not fail where it was meant to: $(cat run.err)"
expected="the last MAILPREP in $out/work did not finish: run it again (dbhost run MAILPREP --set workdir=$out/work)"
for report in MAILSUMM MAILLABL; do
  if host print "$report" -o "$report.pdf" > print.out 2> print.err; then fail "print $report printed an unfinished mailing"; fi
  grep -qF "print $report: $expected" print.err || fail "print $report's message: $(cat print.err)"
  [ ! -e "$report.pdf" ] || fail "a refused print $report left $report.pdf"
  if host print "$report" -o - > print.out 2> print.err; then fail "print $report -o - printed an unfinished mailing"; fi
  [ ! -s print.out ] || fail "a refused print $report wrote text"
done

# A finished re-run makes it printable.
rmdir work/ZC1.DB
host run MAILPREP --set workdir=work --no-windows >/dev/null 2>&1 || fail "the re-run failed"
host print MAILSUMM -o - > summary_b.txt 2>/dev/null || fail "the summary of the re-run is refused"
host print MAILLABL -o labels.pdf 2>/dev/null || fail "the labels of the re-run are refused"
cmp -s summary_b.txt summary_a.txt && fail "the re-run's summary is A's: the new list did not reach it"

# A folder of an older version has no mark: its finished mailing prints.
rm work/.dbhost.work
host print MAILSUMM -o - > summary.txt 2>/dev/null || fail "a mailing without a mark is refused"
cmp -s summary.txt summary_b.txt || fail "a mailing without a mark prints another summary"

# A mark that is not ours is refused, saying what to do.
printf 'garbage\n' > work/.dbhost.work
if host print MAILSUMM -o - > /dev/null 2> print.err; then fail "a mark dbhost did not write was taken as finished"; fi
grep -q "is not a work mark of dbhost: remove it" print.err || fail "the foreign mark's message: $(cat print.err)"
rm work/.dbhost.work

# MAILWIPE after an unfinished run: print says to run MAILPREP first.
mkdir work/ZC1.DB
host run MAILPREP --set workdir=work --no-windows >/dev/null 2>&1 && fail "the run succeeded past a folder"
rmdir work/ZC1.DB
host run MAILWIPE > wipe.out 2> wipe.err || fail "MAILWIPE failed: $(cat wipe.err)"
grep -q "Removed .* tables from $out/work: MAIL.DB" wipe.err || fail "MAILWIPE's line: $(cat wipe.err)"
[ ! -e work/.dbhost.work ] || fail "MAILWIPE left the mark"
if host print MAILSUMM -o - > /dev/null 2> print.err; then fail "print succeeded after MAILWIPE"; fi
grep -q 'run `dbhost run MAILPREP` first' print.err || fail "print after MAILWIPE: $(cat print.err)"
echo "unfinished mailing: ok"
