#!/usr/bin/env bash
# The sample mailing end to end: imports examples/names.csv and rate.csv
# into a fresh working directory, runs the presort, prints the summary and
# the labels, and shows where the results are.
#
#   scripts/demo.sh [OUT]     (default OUT: out/demo; DBHOST=path/to/dbhost)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dbhost=${DBHOST:-$here/build/dbhost}
out=${1:-$here/out/demo}
windows=${DEMO_WINDOWS:---no-windows}

rm -rf "$out"
mkdir -p "$out/work" "$out/priv"
host() { "$dbhost" --priv "$out/priv" "$@"; }

host import "$here/examples/names.csv" "$out/work/NAMES.DB"
host import "$here/examples/rate.csv" "$out/work/RATE.DB" --type FirstClassPresort=N --type NormalRate=N
host run MAILPREP --set workdir="$out/work" $windows
host print MAILSUMM -o "$out/MAILSUMM.pdf"
host print MAILLABL -o "$out/MAILLABL.pdf"
# The summary's first page as text; the whole of it is in the PDF.
host print MAILSUMM -o - | sed -e '/^----------/,$d'

cat <<TXT

Results are in $out/work (MAIL.DB in label order, ZIPCOUNT.DB, 3DGTZIP.DB,
CATEGORY.DB, SUMPOSTG.DB, CAT2.DB, CAT3.DB); the whole summary is $out/MAILSUMM.pdf,
the labels in label order $out/MAILLABL.pdf.
Look at them with:
  $dbhost --priv $out/priv view :WORK:MAIL.DB :WORK:CATEGORY.DB
  $dbhost --priv $out/priv export :WORK:CATEGORY.DB
Remove the results with:
  $dbhost --priv $out/priv run MAILWIPE
TXT
