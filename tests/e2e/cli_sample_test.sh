#!/usr/bin/env bash
# The README's sample mailing through the command line: import, presort,
# summary, export, clean-up, each checked.
set -euo pipefail
dbhost=$1
examples=$2
out=$(mktemp -d /tmp/dbhost-cli-XXXXXX)
trap 'rm -rf "$out"' EXIT
here=$(cd "$(dirname "$0")/../.." && pwd)

DBHOST=$dbhost bash "$here/scripts/demo.sh" "$out/demo" > "$out/demo.log" 2> "$out/demo.err" || {
  cat "$out/demo.log" "$out/demo.err"; exit 1; }
host() { "$dbhost" --priv "$out/demo/priv" "$@"; }

grep -q "MAIL.DB" "$out/demo.log" || { echo "no window line for MAIL.DB"; cat "$out/demo.log"; exit 1; }
[ -s "$out/demo/MAILSUMM.pdf" ] || { echo "no summary PDF"; exit 1; }
for t in MAIL ZIPCOUNT 3DGTZIP CATEGORY SUMPOSTG CAT2 CAT3; do
  [ -f "$out/demo/work/$t.DB" ] || { echo "missing $t.DB"; exit 1; }
  [ "$(sqlite3 "$out/demo/work/$t.DB" 'pragma integrity_check')" = ok ] || { echo "$t.DB damaged"; exit 1; }
done
for t in ZC1 CAT1 CAT; do
  [ ! -e "$out/demo/work/$t.DB" ] || { echo "temporary $t.DB left"; exit 1; }
done

# Every piece is in the mailing once, and the totals agree with it.
pieces=$(($(wc -l < "$examples/names.csv") - 1))
total=$(host export :WORK:SUMPOSTG.DB | tail -n 1 | cut -d, -f1)
[ "$total" = "$pieces" ] || { echo "PiecesToMail $total, addresses $pieces"; exit 1; }

# The clean-up leaves the inputs only.
host run MAILWIPE
left=$(cd "$out/demo/work" && ls *.DB | tr '\n' ' ')
[ "$left" = "NAMES.DB RATE.DB " ] || { echo "left after clean-up: $left"; exit 1; }
# The summary then names the missing table and writes nothing.
if host print MAILSUMM -o "$out/after.pdf" 2> "$out/print.err"; then echo "print succeeded after clean-up"; exit 1; fi
grep -q "ZIPCOUNT" "$out/print.err" || { cat "$out/print.err"; exit 1; }
[ ! -e "$out/after.pdf" ] || { echo "a PDF was left behind"; exit 1; }
echo "sample mailing: ok"
