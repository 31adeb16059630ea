#!/usr/bin/env bash
# The painting library as the command line meets it: libdbhost links none
# of the painting libraries; with the painting library missing or broken,
# PDF and PNG printing say so and text printing still works.
#
#   paint_library_cli_test.sh DBHOST LIBDBHOST EXAMPLES
set -euo pipefail
dbhost=$1
libdbhost=$2
examples=$3
out=$(mktemp -d /tmp/dbhost-paint-XXXXXX)
trap 'rm -rf "$out"' EXIT
fail() { echo "$*"; exit 1; }

if ldd "$libdbhost" | grep -E 'cairo|pango|fontconfig|freetype|harfbuzz|pixman|png'; then
  fail "libdbhost links a painting library (above)"
fi

mkdir -p "$out/work" "$out/priv"
host() { "$dbhost" --priv "$out/priv" "$@"; }
host import "$examples/names.csv" "$out/work/NAMES.DB" > /dev/null
host import "$examples/rate.csv" "$out/work/RATE.DB" --type FirstClassPresort=N --type NormalRate=N > /dev/null
host run MAILPREP --set workdir="$out/work" --no-windows > /dev/null
host alias WORK "$out/work" > /dev/null

# The program run with a libdbhost that has no painting library beside it
# (the loader takes libdbhost from LD_LIBRARY_PATH before the run path).
mkdir "$out/lib"
cp "$libdbhost" "$out/lib/"
alone() { LD_LIBRARY_PATH="$out/lib" "$dbhost" --priv "$out/priv" "$@"; }
for report in MAILSUMM MAILLABL; do
  for format in pdf png; do
    if alone print "$report" -o "$out/$report.$format" 2> "$out/err"; then fail "$report.$format printed without the painting library"; fi
    grep -q "print $report: printing PDF or PNG needs the painting library libdbhost_paint.so, which is not installed" "$out/err" ||
      { cat "$out/err"; fail "no message for the missing painting library ($report, $format)"; }
    grep -q "text output (--format text) still works" "$out/err" || { cat "$out/err"; fail "the message does not name text output"; }
    [ -z "$(ls "$out" | grep "^$report")" ] || fail "a missing painting library left $(ls "$out" | grep "^$report")"
  done
  alone print "$report" -o "$out/$report.txt" 2> /dev/null || fail "text printing failed without the painting library"
  [ -s "$out/$report.txt" ] || fail "no text from $report"
done
grep -q "Totals" "$out/MAILSUMM.txt" || fail "the text summary lacks its totals"
alone --version > /dev/null || fail "--version needs the painting library"

# A file in the painting library's place that is not a library.
echo "not a library" > "$out/lib/libdbhost_paint.so"
if alone print MAILSUMM -o "$out/x.pdf" 2> "$out/err"; then fail "printed with a broken painting library"; fi
grep -q "the painting library $out/lib/libdbhost_paint.so cannot be loaded" "$out/err" || { cat "$out/err"; fail "no message for a broken painting library"; }

# The build's program, with its painting library, prints both.
host print MAILSUMM -o "$out/sum.pdf" 2> /dev/null
host print MAILLABL -o "$out/labels.png" 2> /dev/null
[ "$(head -c 5 "$out/sum.pdf")" = "%PDF-" ] || fail "no PDF from the build's program"
[ -s "$out/labels-1.png" ] || fail "no PNG labels from the build's program"
echo "painting library: ok"
