#!/usr/bin/env bash
# dbhost import on the address lists of tests/fixtures/lists with the options
# their README names, and the summary line each gives, through the command
# line; then export of a list to a file, to a device and over a table.
set -euo pipefail
dbhost=$1
lists=$2
out=$(mktemp -d /tmp/dbhost-cli-import-XXXXXX)
trap 'rm -rf "$out"' EXIT
host() { "$dbhost" --priv "$out/priv" "$@"; }
fail() { echo "$*"; exit 1; }

check() {  # check EXPECTED-SUMMARY FILE OPTIONS...
  local expected=$1 file=$2
  shift 2
  local got
  got=$(host import "$lists/$file" "$out/NAMES.DB" --replace "$@" 2> "$out/err") || { cat "$out/err"; fail "import $file failed"; }
  [ "$got" = "Imported $expected" ] || fail "import $file: got '$got', expected 'Imported $expected'"
}
N=$out/NAMES.DB
check "67 records into $N" bom_crlf.csv
check "67 records into $N" windows1252.csv --encoding windows-1252
check "67 records into $N (semicolon-separated)" semicolon.csv
check "67 records into $N (tab-separated)" tab.txt
check "67 records into $N (tab-separated)" tab.txt --delimiter tab
check "67 records into $N" mapped_header.csv --map "Address 1=Address" --map ST=State --map "ZIP Code=Zip"
check "67 records into $N (14 ZIP codes in Zip changed)" lost_zeros.csv --zip Zip
check "67 records into $N (2 empty rows skipped)" empty_rows.csv
check "52 records into $N" bad_zips.csv

# The errors a user meets first, each saying what to do.
if host import "$lists/windows1252.csv" "$out/W.DB" 2> "$out/err"; then fail "a Windows-1252 list imported as UTF-8"; fi
grep -q "line 2: invalid UTF-8 .* in field Name: .*--encoding windows-1252" "$out/err" || { cat "$out/err"; fail "no hint"; }
if host import "$lists/mapped_header.csv" "$out/W.DB" --map "Zip=Zip5" 2> "$out/err"; then fail "a map of no column"; fi
grep -q '"Name", "Address 1", "City", "ST", "ZIP Code"' "$out/err" || { cat "$out/err"; fail "no column list"; }
if host import "$lists/bom_crlf.csv" "$N" 2> "$out/err"; then fail "replaced without --replace"; fi
grep -q -- "--replace" "$out/err" || { cat "$out/err"; fail "no --replace named"; }
[ ! -e "$out/W.DB" ] || fail "a failed import left a table"
host import --help | grep -q -- "--encoding" || fail "--help does not name --encoding"

# Export: to a file whole, to /dev/null directly, never over a table.
host export "$N" "$out/list.csv" > /dev/null
[ "$(wc -l < "$out/list.csv")" = 53 ] || fail "export wrote $(wc -l < "$out/list.csv") lines"
host export "$N" /dev/null > /dev/null
[ -c /dev/null ] || fail "/dev/null is no longer a device"
[ "$(host export "$N" /dev/stdout | wc -l)" = 53 ] || fail "export to /dev/stdout"
if host export "$N" /dev/full 2> "$out/err"; then fail "export to a full device succeeded"; fi
grep -q "No space left on device" "$out/err" || { cat "$out/err"; fail "no reason for the failed write"; }
if host export "$N" "$N" 2> "$out/err"; then fail "export replaced a table"; fi
grep -q "is a table" "$out/err" || { cat "$out/err"; fail "no reason for refusing the table"; }
[ "$(ls -A "$out" | grep -c partial || true)" = 0 ] || fail "a partial file was left"
echo "import of real-world lists: ok"
