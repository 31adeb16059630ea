#!/usr/bin/env bash
# Checks the peer script on a small list whose presort is known: 12 pieces
# in ZIP 10001 and one in 10001-4321 (Direct, joined on Zip5), 55 pieces
# over the ZIPs of prefix 021 with at most 5 in one ZIP (Zip 3), 7 pieces in
# 7 other prefixes and one blank ZIP (Residual).
#   bench/presort/peer_test.sh [peer.sql]
set -euo pipefail
peer_sql=${1:-$(dirname "$0")/peer.sql}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/peer-test-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

{
  echo "Name,Address,City,State,Zip,CustomerId"
  for i in $(seq 12 -1 1); do echo "Direct $i,$i Main St,New York,NY,10001,D$i"; done
  echo "Direct Plus4,1 Main St,New York,NY,10001-4321,D13"
  for i in $(seq 1 55); do printf 'Zip3 %02d,%d Elm St,Boston,MA,021%02d,Z%d\n' "$i" "$i" $((i % 11 + 1)) "$i"; done
  for p in 300 301 302 303 304 305 306; do echo "Residual $p,$p Oak Ave,Atlanta,GA,${p}01,R$p"; done
  echo "No Zip,9 Pine Rd,Nowhere,KS,,R0"
} > "$tmp/names.csv"
printf 'FirstClassPresort,NormalRate\n0.290,0.320\n' > "$tmp/rate.csv"

db="$tmp/peer.db"
sqlite3 "$db" ".mode csv" ".import $tmp/names.csv NAMES" ".import $tmp/rate.csv RATE"
sqlite3 "$db" < "$peer_sql"

fail() { echo "peer_test: $*" >&2; exit 1; }
expect() {  # expect WHAT SQL EXPECTED
  local got
  got=$(sqlite3 "$db" "$2")
  [ "$got" = "$3" ] || fail "$1: expected [$3], got [$got]"
}
expect "categories and postage" "SELECT Cat, Quantity, Postage FROM CATEGORY ORDER BY Cat" \
  "$(printf '1|13.0|37700\n2|55.0|159500\n3|8.0|25600')"
expect "totals" "SELECT PiecesToMail, TotalPostage FROM SUMPOSTG" "76.0|222800"
expect "Direct list" "SELECT Zip5, Quantity FROM ZIPCOUNT WHERE Zip5 IS NOT NULL" "10001|13"
expect "Zip3 count" "SELECT Quantity FROM \"3DGTZIP\" WHERE Zip3 = '021'" "55"
expect "CAT2" "SELECT Zip3, Cat, Quantity FROM CAT2" "021|2|55"
expect "CAT3 total" "SELECT sum(Quantity) FROM CAT3" "8"
expect "extra field blank" "SELECT count(*) FROM MAIL WHERE CustomerId IS NOT NULL" "0"
expect "temporary tables removed" "SELECT count(*) FROM sqlite_master WHERE name IN ('ZC1', 'CAT', 'MAIL_SORTED')" "0"
expect "stage marks" "SELECT count(*) FROM _bench_stage" "8"
# Label order: a separator, then its group; 76 pieces and 3 separators.
expect "label order" "SELECT group_concat(k, ' ') FROM (
    SELECT CASE WHEN Address LIKE 'DIRECT*%' THEN 'D' WHEN Address LIKE 'ZIP3*%' THEN 'Z'
                WHEN Address LIKE 'RESIDUAL*%' THEN 'R' ELSE Cat END AS k
    FROM MAIL ORDER BY rowid)" \
  "D $(printf '1 %.0s' $(seq 13))Z $(printf '2 %.0s' $(seq 55))R$(printf ' 3%.0s' $(seq 8))"
expect "Direct names in order" "SELECT group_concat(Name, ',') FROM (SELECT Name FROM MAIL WHERE Cat = '1' ORDER BY rowid)" \
  "Direct 1,Direct 10,Direct 11,Direct 12,Direct 2,Direct 3,Direct 4,Direct 5,Direct 6,Direct 7,Direct 8,Direct 9,Direct Plus4"
expect "separators blank but Name and Address" \
  "SELECT count(*) FROM MAIL WHERE Name = '********************' AND Zip IS NULL AND Zip3 IS NULL AND Cat IS NULL" "3"
echo "peer_test: ok"
