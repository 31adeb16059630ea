#!/usr/bin/env bash
# Commands of one user side by side, sharing one private directory.
#
#   - Two mailings in two working directories: an `alias WORK` to a third
#     folder and a run on W2, both started while a run on W1 is at work,
#     leave the W1 run on W1: each run gives the results of a run alone.
#   - Two runs started at once on one directory: one of them runs, the
#     other is refused at once with a clear message; never both refused.
#
#   side_by_side_test.sh DBHOST EXAMPLES_DIR
set -euo pipefail
dbhost=$1
examples=$2
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d /tmp/dbhost-side-by-side-XXXXXX)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
results="MAIL ZIPCOUNT 3DGTZIP CATEGORY SUMPOSTG CAT2 CAT3"
host() { "$dbhost" --priv "$out/priv" "$@"; }

# Exports the results of the mailing in $1 to $2/.
export_results() {
  mkdir -p "$2"
  for t in $results; do
    host export "$1/$t.DB" "$2/$t.csv" >/dev/null 2>&1 || fail "cannot export $1/$t.DB"
  done
}
same_results() {
  for t in $results; do cmp -s "$1/$t.csv" "$2/$t.csv" || fail "$3: $t.DB differs from a run alone"; done
}
# A working directory $1 with the rates and the addresses in $2.
make_workdir() {
  mkdir -p "$1"
  host import "$examples/rate.csv" "$1/RATE.DB" --type FirstClassPresort=N --type NormalRate=N >/dev/null 2>&1
  host import "$2" "$1/NAMES.DB" >/dev/null 2>&1
}

awk -F, -v pieces=300000 -f "$here/../crash/make_mailing.awk" "$examples/names.csv" > "$out/big.csv"
make_workdir "$out/w1" "$out/big.csv"
make_workdir "$out/w2" "$examples/names.csv"
make_workdir "$out/ref1" "$out/big.csv"
make_workdir "$out/ref2" "$examples/names.csv"
mkdir -p "$out/w3"
for r in ref1 ref2; do
  host run MAILPREP --set workdir="$out/$r" --no-windows >/dev/null 2>&1 || fail "the reference run in $r failed"
  export_results "$out/$r" "$out/expected_$r"
done

# Run 1 on W1; once it is past its first stage, an alias of WORK to W3 and
# run 2 on W2.
host run MAILPREP --set workdir="$out/w1" --no-windows > "$out/1.out" 2> "$out/1.err" &
first=$!
for _ in $(seq 1 1000); do
  grep -q "Generating Zip Code List" "$out/1.err" 2>/dev/null && break
  kill -0 "$first" 2>/dev/null || break
  sleep 0.01
done
host alias WORK "$out/w3" >/dev/null 2>&1 || fail "alias WORK during run 1 failed"
kill -0 "$first" 2>/dev/null || fail "run 1 ended before run 2 could start: use a bigger mailing"
host run MAILPREP --set workdir="$out/w2" --no-windows > "$out/2.out" 2> "$out/2.err" ||
  fail "run 2 on W2 failed: $(tail -n 2 "$out/2.err")"
wait "$first" || fail "run 1 on W1 failed: $(tail -n 2 "$out/1.err")"
export_results "$out/w1" "$out/got1"
export_results "$out/w2" "$out/got2"
same_results "$out/expected_ref1" "$out/got1" "run 1 on W1"
same_results "$out/expected_ref2" "$out/got2" "run 2 on W2"
[ -z "$(ls "$out/w3")" ] || fail "a run wrote into the folder of an alias defined after it started"

# Two runs started at once on one directory, several times over.
for round in $(seq 1 10); do
  host run MAILPREP --set workdir="$out/w2" --no-windows > /dev/null 2> "$out/a.err" & a=$!
  host run MAILPREP --set workdir="$out/w2" --no-windows > /dev/null 2> "$out/b.err" & b=$!
  rc_a=0; rc_b=0
  wait "$a" || rc_a=$?
  wait "$b" || rc_b=$?
  [ "$rc_a" = 0 ] || [ "$rc_b" = 0 ] || fail "round $round: both runs failed: $(tail -n 1 "$out/a.err") / $(tail -n 1 "$out/b.err")"
  for side in a b; do
    rc=rc_$side
    if [ "${!rc}" != 0 ]; then
      grep -Eq "another dbhost command is (using|writing in) $out/w2" "$out/$side.err" ||
        fail "round $round: the refused run's message: $(tail -n 1 "$out/$side.err")"
    fi
  done
  export_results "$out/w2" "$out/got2"
  same_results "$out/expected_ref2" "$out/got2" "round $round"
done
echo "side by side: ok"
