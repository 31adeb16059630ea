#!/usr/bin/env bash
# Mailings on schemas of one server at once (a throw-away server of the
# test's own): the presort, or the mailing of commands (store_lib.sh).
#
#   - Two mailings in two schemas of the server at once, a large one in A
#     and a small one in B started while A writes: both finish, each with
#     what the same mailing gives on a folder.
#   - While a mailing writes schema A, an import and a second mailing there are
#     refused at once (they end while the first still runs), with the
#     message a folder gives, naming the alias and the schema; the first
#     then finishes with a folder's results. A presort's summary printed
#     meanwhile is wholly the last finished run's, or refused as unfinished.
#
#   server_mailings_test.sh DBHOST EXAMPLES_DIR [presort|commands] [PIECES]
#
# PIECES: the large mailing's, long enough to be still at work while the
# small one runs beside it.
set -euo pipefail
dbhost=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
examples=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../crash/store_lib.sh
. "$here/../crash/store_lib.sh"
server_test_begin server_mailings_test
set_mailing "${3:-commands}"
write_mailing_queries "$out"

# A mailing called $1 of list $2: its private folder $out/$1 with WORK the
# schema $1 and its inputs there, and its reference run on a folder.
make_mailing() {
  mkdir -p "$out/$1" "$out/ref_$1/priv"
  "$dbhost" --priv "$out/$1" alias WORK "$(server_uri "$1")" >/dev/null
  "$dbhost" --priv "$out/ref_$1/priv" alias WORK "$(store_place folder "ref_$1/work")" >/dev/null
  import_inputs "$out/$1" "$2"
  import_inputs "$out/ref_$1/priv" "$2"
  run_mailing "$out/ref_$1/priv" "$out/ref_$1/work" "$2" "$out" >/dev/null 2>&1 || fail "mailing $1 on a folder failed"
}
# Starts mailing $1 of list $2 on its schema, in the background.
start_on_schema() {
  start_mailing "$out/$1" "$(server_uri "$1")" "$2" "$out" > "$out/$1.out" 2> "$out/$1.err"
}
# Fails unless every table of mailing $1 on its schema is its folder run's ($2: what ran).
same_as_folder() {
  local t
  for t in $mailing_results; do
    "$dbhost" --priv "$out/ref_$1/priv" export ":WORK:$t.DB" "$out/expected.csv" >/dev/null 2>&1 ||
      fail "cannot export $t.DB of mailing $1 on a folder"
    "$dbhost" --priv "$out/$1" export ":WORK:$t.DB" "$out/got.csv" >/dev/null 2>&1 ||
      fail "$2: cannot export $t.DB of schema $1"
    cmp -s "$out/expected.csv" "$out/got.csv" || fail "$2: $t.DB of schema $1 differs from the folder's"
  done
}

awk -F, -v pieces="${4:-150000}" -f "$here/../crash/make_mailing.awk" "$examples/names.csv" > "$out/big.csv"
awk -F, -v pieces=3000 -f "$here/../crash/make_mailing.awk" "$examples/names.csv" > "$out/small.csv"
make_mailing a "$out/big.csv"
make_mailing b "$out/small.csv"

# Two schemas at once.
start_on_schema a "$out/big.csv"
first=$!
server_await_writing "$first"
start_on_schema b "$out/small.csv"
second=$!
wait "$second" || fail "mailing B beside A failed: $(tail -n 2 "$out/b.err")"
kill -0 "$first" 2>/dev/null || fail "mailing A ended before B did: the two did not run at once; use a longer list"
wait "$first" || fail "mailing A beside B failed: $(tail -n 2 "$out/a.err")"
same_as_folder a "A beside B"
same_as_folder b "B beside A"

# A second writer on one schema.
start_on_schema a "$out/big.csv"
first=$!
server_await_writing "$first"
if "$dbhost" --priv "$out/a" import "$out/small.csv" ":WORK:NAMES.DB" --replace > "$out/c.out" 2> "$out/c.err"; then
  fail "a second writer on schema a succeeded while the first wrote"
fi
kill -0 "$first" 2>/dev/null || fail "the second writer was not refused at once: the first ended before it"
grep -q "another dbhost command is writing in alias WORK (schema a); try again when it has finished" "$out/c.err" ||
  fail "the second writer's message: $(cat "$out/c.err")"
if run_mailing "$out/a" "$(server_uri a)" "$out/small.csv" "$out" > "$out/d.out" 2> "$out/d.err"; then
  fail "a second mailing on schema a succeeded while the first wrote"
fi
kill -0 "$first" 2>/dev/null || fail "the second mailing was not refused at once: the first ended before it"
grep -q "another dbhost command is writing in alias WORK (schema a)" "$out/d.err" ||
  fail "the second mailing's message: $(cat "$out/d.err")"
during="not tried"
# A reader meanwhile: the presort's summary printed from the schema is all
# the last finished run's (the folder's), or refused as unfinished.
if [ "$mailing" = presort ]; then
  if "$dbhost" --priv "$out/a" print MAILSUMM --set workdir="$(server_uri a)" -o - > "$out/during.txt" 2> "$out/during.err"; then
    "$dbhost" --priv "$out/ref_a/priv" print MAILSUMM --set workdir="$out/ref_a/work" -o - > "$out/summary_a.txt" 2>/dev/null
    cmp -s "$out/during.txt" "$out/summary_a.txt" || fail "print during the run printed a summary that is not the folder's"
    during="printed"
  else
    grep -q "did not finish: run it again" "$out/during.err" || fail "print during the run: $(cat "$out/during.err")"
    [ ! -s "$out/during.txt" ] || fail "print refused but wrote part of a summary"
    during="refused"
  fi
fi
wait "$first" || fail "the first mailing failed beside a refused writer: $(tail -n 2 "$out/a.err")"
same_as_folder a "the first writer, a second refused"
echo "server mailings: ok (a summary printed during a run: $during)"
