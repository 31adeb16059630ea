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
check "67 records into $N" mac_classic.csv --encoding macintosh
check "67 records into $N (UTF-16LE by its byte order mark, tab-separated)" unicode_text.txt
check "67 records into $N (UTF-8 by its byte order mark, not windows-1252)" bom_crlf.csv --encoding windows-1252
check "67 records into $N" first_last.csv --map "First Name+Last Name=Name"
check "67 records into $N (the second \"Address\" is \"Address 2\", column 7, with no name and no values, dropped)" trailing_comma.csv
check "67 records into $N (column 7, with no name and no values, dropped)" trailing_comma.csv --map "Address 2=Address2"

# A Name made of First Name and Last Name makes a mailing.
host import "$lists/first_last.csv" "$out/NAMES.DB" --replace --map "First Name+Last Name=Name" > /dev/null 2>&1
host import "$lists/../../../examples/rate.csv" "$out/RATE.DB" --replace --type FirstClassPresort=N --type NormalRate=N > /dev/null 2>&1
host run MAILPREP --set workdir="$out" --no-windows > "$out/run" 2>&1 || { cat "$out/run"; fail "MAILPREP on first_last.csv"; }
# The labels go to a file first: grep -q stops reading at its first match,
# and the print would then fail on a closed pipe.
host print MAILLABL -o - > "$out/labels.txt" 2> /dev/null || fail "print MAILLABL failed"
grep -q "Elena Silva" "$out/labels.txt" || fail "the joined Name is not on the labels"
check "52 records into $N" bad_zips.csv  # the list the export below writes

# The errors a user meets first, each saying what to do.
if host import "$lists/windows1252.csv" "$out/W.DB" 2> "$out/err"; then fail "a Windows-1252 list imported as UTF-8"; fi
grep -q "line 2: invalid UTF-8 .* in field Name: .*--encoding windows-1252" "$out/err" || { cat "$out/err"; fail "no hint"; }
# A Mac list: the letters each encoding that fits would give.
if host import "$lists/mac_classic.csv" "$out/W.DB" 2> "$out/err"; then fail "a Mac Roman list imported as UTF-8"; fi
grep -qF 'line 2: invalid UTF-8 (a sequence starting with the byte 0x8E) in field Name: the file is not in UTF-8. Name its encoding: --encoding macintosh reads "José", --encoding windows-1252 reads "JosŽ"' "$out/err" || { cat "$out/err"; fail "no readings of the Mac list"; }
# Rates with comma decimals or dollar signs: what to write.
if host import "$lists/rate_comma.csv" "$out/W.DB" --type FirstClassPresort=N --type NormalRate=N 2> "$out/err"; then fail "a comma decimal was read"; fi
grep -qF 'field FirstClassPresort: "0,290" is not a value of type N (a number): write 0.290 (a point, not a comma, before the decimals)' "$out/err" || { cat "$out/err"; fail "no advice for 0,290"; }
if host import "$lists/rate_dollar.csv" "$out/W.DB" --type 'FirstClassPresort=$' --type 'NormalRate=$' 2> "$out/err"; then fail "a dollar sign was read"; fi
grep -qF 'write 0.290 (no currency sign)' "$out/err" || { cat "$out/err"; fail "no advice for \$0.290"; }
if host import "$lists/mapped_header.csv" "$out/W.DB" --map "Zip=Zip5" 2> "$out/err"; then fail "a map of no column"; fi
grep -q '"Name", "Address 1", "City", "ST", "ZIP Code"' "$out/err" || { cat "$out/err"; fail "no column list"; }
if host import "$lists/bom_crlf.csv" "$N" 2> "$out/err"; then fail "replaced without --replace"; fi
grep -q -- "--replace" "$out/err" || { cat "$out/err"; fail "no --replace named"; }
[ ! -e "$out/W.DB" ] || fail "a failed import left a table"
host import --help | grep -q -- "--encoding" || fail "--help does not name --encoding"
host import --help | grep -qF "First Name+Last Name=Name" || fail "--help does not tell of joined columns"
host export --help | grep -q -- "--raw" || fail "export --help does not name --raw"

# Formulas in a list are defused on export, numbers stay numbers; --raw writes them as they are.
host import "$lists/formulas.csv" "$out/F.DB" --type Balance=N > /dev/null 2>&1
got=$(host export "$out/F.DB" "$out/f.csv")
[ "$got" = "Exported 12 records to $out/f.csv (5 cells that would be formulas defused with a leading '; --raw writes them as they are)" ] || fail "export said: $got"
grep -q "^\"'=HYPERLINK" "$out/f.csv" || fail "a formula was not defused"
grep -q ",-5"$'\r'"\$" "$out/f.csv" || fail "a negative number was changed"
got=$(host export "$out/F.DB" "$out/raw.csv" --raw)
[ "$got" = "Exported 12 records to $out/raw.csv" ] || fail "export --raw said: $got"
grep -q '^"=HYPERLINK' "$out/raw.csv" || fail "--raw changed a formula"
host export "$out/F.DB" - 2> "$out/err" > /dev/null
grep -q "^export: 5 cells that would be formulas defused" "$out/err" || { cat "$out/err"; fail "no note of the defused cells on stderr"; }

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
