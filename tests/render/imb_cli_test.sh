#!/usr/bin/env bash
# Intelligent Mail barcodes from the command line, on the sample mailing:
# the settings by --set and from settings.toml, a barcode on every piece
# label with a usable ZIP, the summary line, and the errors before printing.
#
#   imb_cli_test.sh DBHOST EXAMPLES
set -euo pipefail
dbhost=$1
examples=$2
out=$(mktemp -d /tmp/dbhost-imb-XXXXXX)
trap 'rm -rf "$out"' EXIT
fail() { echo "$*"; exit 1; }

mkdir -p "$out/work" "$out/priv"
host() { "$dbhost" --priv "$out/priv" "$@"; }
host import "$examples/names.csv" "$out/work/NAMES.DB" > /dev/null
host import "$examples/rate.csv" "$out/work/RATE.DB" --type FirstClassPresort=N --type NormalRate=N > /dev/null
host run MAILPREP --set workdir="$out/work" --no-windows > /dev/null 2>&1

imb=(--set imb_mailer_id=123456 --set imb_service_type=300 --set "label_template=Avery 5161")
host print MAILLABL "${imb[@]}" -o - > "$out/labels.txt" 2> "$out/err"
bars=$(grep -oE '\b[ADFT]{65}\b' "$out/labels.txt" | wc -l)
pieces=$(sqlite3 "$out/work/MAIL.DB" "SELECT count(*) FROM records WHERE trim(coalesce(Cat, '')) <> ''")
without=$(sqlite3 "$out/work/MAIL.DB" "SELECT count(*) FROM records WHERE trim(coalesce(Cat, '')) <> '' AND NOT coalesce(
  trim(Zip) GLOB '[0-9][0-9][0-9][0-9][0-9]' OR trim(Zip) GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]' OR
  trim(Zip) GLOB '[0-9][0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9]', 0)")
[ "$bars" -eq $((pieces - without)) ] || fail "$bars barcodes for $pieces pieces, $without without a usable ZIP"
[ "$without" -gt 0 ] || fail "the sample has no piece without a usable ZIP to show"
grep -qx "dbhost: $without pieces without a usable ZIP had no barcode" "$out/err" || { cat "$out/err"; fail "no count of pieces without a barcode"; }

host print MAILLABL "${imb[@]}" -o "$out/labels.pdf" 2> "$out/err"
grep -q "^dbhost: wrote $out/labels.pdf ([0-9]* pages; $without pieces without a usable ZIP had no barcode)$" "$out/err" ||
  { cat "$out/err"; fail "the PDF's summary line"; }

# The same settings from settings.toml give the same barcodes.
printf 'imb_mailer_id = "123456"\nimb_service_type = "300"\nlabel_template = "Avery 5161"\n' > "$out/priv/settings.toml"
host print MAILLABL -o - 2> /dev/null | cmp -s - "$out/labels.txt" || fail "settings.toml gives other labels than --set"
rm "$out/priv/settings.toml"

# Errors, before anything is printed.
expect_error() {
  local message=$1
  shift
  if host print MAILLABL "$@" -o - > "$out/partial" 2> "$out/err"; then fail "printed with $*"; fi
  grep -qF "$message" "$out/err" || { cat "$out/err"; fail "no \"$message\" for $*"; }
  [ ! -s "$out/partial" ] || fail "text was printed before the error ($*)"
}
expect_error "imb_mailer_id must be 6 or 9 digits" --set imb_mailer_id=12345 --set imb_service_type=300 --set "label_template=Avery 5161"
expect_error "imb_service_type is needed with imb_mailer_id" --set imb_mailer_id=123456 --set "label_template=Avery 5161"
expect_error "imb_barcode_id must be 2 digits, the second 0 to 4" "${imb[@]}" --set imb_barcode_id=07
expect_error "imb_serial_start must be a whole number" "${imb[@]}" --set imb_serial_start=first
expect_error "pieces need serial numbers 999999000 to" "${imb[@]}" --set imb_serial_start=999999000
expect_error "the labels of Avery 5160 are 2.625 in wide, too narrow for an Intelligent Mail barcode" \
  --set imb_mailer_id=123456 --set imb_service_type=300
expect_error 'there is no setting "imb_mailer"' --set imb_mailer=123456
# Without a mailer ID the labels are as they were.
host print MAILLABL -o - 2> "$out/err" | grep -qE '[ADFT]{65}' && fail "a barcode without imb_mailer_id"
echo "imb cli: ok"
