#!/usr/bin/env bash
# The lists people export, each through import, the presort and export, as
# a mailing clerk would run them: every list must give the right mailing.
#
#   real_lists_test.sh DBHOST FIXTURES RATE_CSV
set -euo pipefail
dbhost=$1
lists=$2
rate=$3
out=$(mktemp -d /tmp/dbhost-lists-XXXXXX)
trap 'rm -rf "$out"' EXIT
failures=0
fail() { echo "FAIL $list: $*"; failures=$((failures + 1)); }

# list | import options (| between words) | CATEGORY.DB as exported (rows joined by spaces)
cases=$(cat <<'TABLE'
bom_crlf.csv        |                                                            | 1,10,2.90 2,50,14.50 3,7,2.24
windows1252.csv     | --encoding|windows-1252                                    | 1,10,2.90 2,50,14.50 3,7,2.24
semicolon.csv       |                                                            | 1,10,2.90 2,50,14.50 3,7,2.24
tab.txt             |                                                            | 1,10,2.90 2,50,14.50 3,7,2.24
mapped_header.csv   | --map|Address 1=Address|--map|ST=State|--map|ZIP Code=Zip  | 1,10,2.90 2,50,14.50 3,7,2.24
lost_zeros.csv      | --zip|Zip                                                  | 1,10,2.90 2,50,14.50 3,7,2.24
empty_rows.csv      |                                                            | 1,10,2.90 2,50,14.50 3,7,2.24
company_address2.csv|                                                            | 1,10,2.90 2,50,14.50 3,7,2.24
bad_zips.csv        |                                                            | 1,12,3.48 3,40,12.80
short_names.csv     |                                                            | 1,10,2.90 2,50,14.50 3,7,2.24
TABLE
)

while IFS='|' read -r list rest; do
  list=$(echo "$list" | xargs)
  expected=$(echo "${rest##*|}" | xargs)
  options=$(echo "${rest%|*}" | sed 's/^ *//; s/ *$//')
  args=()
  if [ -n "$options" ]; then IFS='|' read -r -a args <<< "$options"; fi
  dir="$out/${list%.*}"
  mkdir -p "$dir/work"
  host() { "$dbhost" --priv "$dir/priv" "$@"; }
  host import "$lists/$list" "$dir/work/NAMES.DB" "${args[@]}" > "$dir/import.log" 2>&1 || {
    fail "import: $(cat "$dir/import.log")"; continue; }
  host import "$rate" "$dir/work/RATE.DB" --type FirstClassPresort=N --type NormalRate=N > /dev/null
  host run MAILPREP --set workdir="$dir/work" --no-windows > "$dir/run.log" 2>&1 || {
    fail "presort: $(cat "$dir/run.log")"; continue; }

  category=$(host export :WORK:CATEGORY.DB | tail -n +2 | tr -d '\r' | paste -sd' ')
  [ "$category" = "$expected" ] || fail "CATEGORY.DB is '$category', not '$expected'"
  # The Direct list's total is category 1's Quantity: no blank or false group.
  direct=$(host export :WORK:ZIPCOUNT.DB | tail -n +2 | tr -d '\r' | awk -F, '{ s += $2 } END { print s + 0 }')
  [ "$direct" = "$(echo "$category" | tr ' ' '\n' | awk -F, '$1 == 1 { print $2 }')" ] ||
    fail "the Direct list totals $direct, category 1 has another number"
  host export :WORK:ZIPCOUNT.DB | tail -n +2 | cut -d, -f1 | grep -qvE '^[0-9]{5}$' &&
    fail "ZIPCOUNT.DB holds a group that is no ZIP code"
  # Every separator whole, and one per group.
  host export :WORK:MAIL.DB > "$dir/mail.csv"
  separators=$(grep -c '^\*\*\*\*\*\*\*\*\*\*\*\*\*\*\*\*\*\*\*\*,' "$dir/mail.csv" || true)
  groups=$(echo "$category" | wc -w)
  [ "$separators" = "$groups" ] || fail "$separators whole separators for $groups groups"
  grep -q ',DIRECT\*\*\*\*\*\*\*\*\*\*\*\*\*\*,' "$dir/mail.csv" || fail "no whole Direct separator"
done <<< "$cases"

# Every field reaches the labels: Company and Address2 are in MAIL.DB.
list=company_address2.csv
grep -q 'Acme Widgets Inc,47 Elm Ave,Suite 200' "$out/company_address2/mail.csv" ||
  fail "Company and Address2 did not reach MAIL.DB"
# What Windows-1252 writes as single bytes (é, ’) reaches the labels as the letters.
list=windows1252.csv
grep -q '^José Álvarez,' "$out/windows1252/mail.csv" || fail "José Álvarez did not arrive whole"
grep -q '^Siobhán O’Brien,' "$out/windows1252/mail.csv" || fail "Siobhán O’Brien did not arrive whole"
# The pieces without a usable ZIP are told and listed.
list=bad_zips.csv
grep -q '^22 pieces have no usable ZIP' "$out/bad_zips/run.log" || fail "no line on the 22 pieces without a ZIP"
nozip=$("$dbhost" --priv "$out/bad_zips/priv" export :WORK:NOZIP.DB | tail -n +2 | wc -l)
[ "$nozip" = 22 ] || fail "NOZIP.DB lists $nozip pieces"

[ "$failures" = 0 ] || exit 1
echo "real lists: ok"
