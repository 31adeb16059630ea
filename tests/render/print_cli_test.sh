#!/usr/bin/env bash
# MAILLABL printed as a user runs it: the pages on a terminal's status line
# and nothing more in a batch run, the text honouring label_start, a
# --dpi out of range refused before anything is written, and PNG pages put
# in place with no temporary left.
#
#   print_cli_test.sh DBHOST EXAMPLES
set -euo pipefail
dbhost=$(realpath "$1")
examples=$(realpath "$2")
out=$(mktemp -d /tmp/dbhost-print-XXXXXX)
trap 'rm -rf "$out"' EXIT
fail() { echo "$*"; exit 1; }

mkdir -p "$out/work" "$out/priv"
host() { "$dbhost" --priv "$out/priv" "$@"; }
host import "$examples/names.csv" "$out/work/NAMES.DB" > /dev/null 2>&1
host import "$examples/rate.csv" "$out/work/RATE.DB" --type FirstClassPresort=N --type NormalRate=N > /dev/null 2>&1
host run MAILPREP --set workdir="$out/work" --no-windows > /dev/null 2>&1
cd "$out"

# On a terminal: the pages as they are written, then the line that says
# what was written.
script -q -e -c "'$dbhost' --priv '$out/priv' print MAILLABL -o '$out/term.pdf'" /dev/null > "$out/term.log" < /dev/null
pages=$(pdfinfo "$out/term.pdf" | awk '/^Pages:/ { print $2 }')
grep -q "Printing MAILLABL: page $pages of $pages" "$out/term.log" || { cat -A "$out/term.log"; fail "no progress on a terminal"; }
grep -q "dbhost: wrote $out/term.pdf ($pages pages)" "$out/term.log" || { cat -A "$out/term.log"; fail "no closing line on a terminal"; }
# Text to that terminal is not mixed with a status line.
script -q -e -c "'$dbhost' --priv '$out/priv' print MAILLABL -o -" /dev/null > "$out/text.log" < /dev/null
if grep -q "Printing MAILLABL" "$out/text.log"; then fail "the status line was drawn into the text on the terminal"; fi
grep -q "DIRECT\*\*\*\*" "$out/text.log" || fail "no labels on the terminal"

# A batch run: the one line it always wrote, nothing else.
host print MAILLABL -o "$out/batch.pdf" > "$out/batch.out" 2> "$out/batch.err"
[ "$(cat "$out/batch.err")" = "dbhost: wrote $out/batch.pdf ($pages pages)" ] || { cat "$out/batch.err"; fail "a batch run wrote more than its line"; }
[ ! -s "$out/batch.out" ] || fail "a batch run wrote to standard output"

# The text leaves the first sheet's used positions free, as the PDF does.
host print MAILLABL -o - --set label_start=1 > "$out/start1.txt"
host print MAILLABL -o - --set label_start=7 > "$out/start7.txt"
! cmp -s "$out/start1.txt" "$out/start7.txt" || fail "label_start=7 printed the text of label_start=1"
first1=$(grep -n "DIRECT\*\*\*\*" "$out/start1.txt" | head -1 | cut -d: -f1)
first7=$(grep -n "DIRECT\*\*\*\*" "$out/start7.txt" | head -1 | cut -d: -f1)
[ $((first7 - first1)) -ge 11 ] || fail "label_start=7 begins on line $first7, label_start=1 on line $first1"

# A resolution out of range, named with its range, and no page left.
if host print MAILLABL -o "$out/tiny.png" --dpi 0.0001 2> "$out/dpi.err"; then fail "--dpi 0.0001 was accepted"; fi
grep -q "print MAILLABL: --dpi 0.0001 is out of range: PNG pages are made at 1 to 1200 dpi" "$out/dpi.err" ||
  { cat "$out/dpi.err"; fail "no message naming the range of --dpi"; }
[ -z "$(ls "$out" | grep '^tiny')" ] || fail "a refused --dpi left $(ls "$out" | grep '^tiny')"

# PNG pages: all in place and no temporary left; what a killed PNG print
# left beside them (its folder of staged pages) goes first.
( : ) & gone=$!
wait "$gone"
killed="$out/.lab-1.png.$gone-0.abcdefgh.tmp"
mkdir "$killed"
echo "a page of a killed print" > "$killed/0"
host print MAILLABL -o "$out/lab.png" --dpi 20 2> /dev/null
[ "$(ls "$out" | grep -c '^lab-[0-9]*\.png$')" = "$pages" ] || fail "not one PNG file a page: $(ls "$out" | grep '^lab')"
left=$(find "$out" -maxdepth 1 -name '.*.tmp')
[ -z "$left" ] || fail "temporaries left beside the pages: $left"
echo "print: ok"
