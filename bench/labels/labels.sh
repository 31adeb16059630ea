#!/usr/bin/env bash
# The label benchmark: for each list size, generates an address list,
# imports it, runs MAILPREP (untimed), then prints MAILLABL to a PDF (or
# PNG pages) and reports the print's wall time, its peak RSS
# (/usr/bin/time -v), the pages and the size of the output, as medians over
# the runs, in markdown on standard output. It checks the page count
# against MAIL.DB's records (30 labels a sheet) and, for a PDF, that its
# last page holds MAIL.DB's last record.
#
#   bench/labels/labels.sh [--runs N] [--build DIR] [--out DIR] [--keep] [--long-names]
#                          [--template NAME] [--barcodes] [--png] [SIZE...]
#
# SIZE is 10k, 100k, 1M or a plain number (default: 100k 1M). --build: the
# build tree with dbhost and bench/addrgen/addrgen (default: build). --out:
# where the lists, tables and PDFs go (default: a new folder under $TMPDIR,
# removed at the end unless --keep). --long-names: every Name made 255
# characters long (the widest alpha field), so that every label has a line
# to set smaller and cut. --template: the label sheet (default
# Avery 5160, 30 a sheet; Avery 5161, 20 a sheet, and Avery 5163, 10, are
# known too). --barcodes: every piece label with an Intelligent Mail barcode
# (imb_mailer_id=123456, imb_service_type=300), on Avery 5161 unless another
# sheet is given. --png: PNG pages at 96 dpi (labels-N.png) instead of
# the PDF. Progress goes to stderr.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/../.." && pwd)
runs=3
build="$root/build"
out=""
keep=0
long_names=0
sheet=""
barcodes=0
png=0
sizes=()

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit "${1:-1}"; }
die() { echo "labels.sh: $*" >&2; exit 1; }

while [ $# -gt 0 ]; do
  case "$1" in
    --runs) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
    --build) [ $# -ge 2 ] || usage; build=$2; shift 2 ;;
    --out) [ $# -ge 2 ] || usage; out=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --long-names) long_names=1; shift ;;
    --template) [ $# -ge 2 ] || usage; sheet=$2; shift 2 ;;
    --barcodes) barcodes=1; shift ;;
    --png) png=1; shift ;;
    -h|--help) usage 0 ;;
    -*) die "unknown option $1" ;;
    *) sizes+=("$1"); shift ;;
  esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(100k 1M)
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || die "--runs must be a whole number of 1 or more"
[ -n "$sheet" ] || { [ "$barcodes" = 1 ] && sheet="Avery 5161"; } || sheet="Avery 5160"
case "$sheet" in
  "Avery 5160") per_sheet=30 ;;
  "Avery 5161") per_sheet=20 ;;
  "Avery 5163") per_sheet=10 ;;
  *) die "--template: use Avery 5160, 5161 or 5163 (their labels a sheet are known)" ;;
esac
settings=(--set "label_template=$sheet")
[ "$barcodes" = 0 ] || settings+=(--set imb_mailer_id=123456 --set imb_service_type=300)

. "$root/bench/bench_common.sh"
check_sizes "10k, 100k, 1M" "${sizes[@]}"
find_build_tools
command -v pdfinfo >/dev/null || die "pdfinfo is missing (scripts/setup.sh installs poppler-utils)"
command -v sqlite3 >/dev/null || die "sqlite3 is missing (scripts/setup.sh installs it)"
make_out_dir labels

log() { echo "labels.sh: $*" >&2; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

output=labels.pdf kind=PDF
[ "$png" = 0 ] || { output=labels.png kind=PNG; }
echo "$sheet, $([ "$barcodes" = 1 ] && echo "with Intelligent Mail barcodes" || echo "without barcodes"), $kind:"
echo
echo "| pieces | labels (with separators) | pages | print MAILLABL (s) | peak RSS (MB) | $kind (MB) |"
echo "|---:|---:|---:|---:|---:|---:|"
for s in "${sizes[@]}"; do
  n=$(pieces_of "$s")
  dir="$out/$s"
  rm -rf "$dir"
  mkdir -p "$dir/work" "$dir/priv"
  host() { "$dbhost" --priv "$dir/priv" "$@"; }
  log "$s: generating and presorting $n pieces"
  "$addrgen" --count "$n" --seed 1 > "$dir/names.csv"
  if [ "$long_names" = 1 ]; then
    # The generator's names hold no comma or quote: the first field is the Name.
    awk 'NR > 1 { i = index($0, ","); name = substr($0, 1, i - 1); long = name
                  while (length(long) < 255) long = long " " name
                  $0 = substr(long, 1, 255) substr($0, i) } { print }' "$dir/names.csv" > "$dir/long.csv"
    mv "$dir/long.csv" "$dir/names.csv"
  fi
  printf 'FirstClassPresort,NormalRate\n0.290,0.320\n' > "$dir/rate.csv"
  host import "$dir/names.csv" "$dir/work/NAMES.DB" > /dev/null 2>&1
  host import "$dir/rate.csv" "$dir/work/RATE.DB" --type FirstClassPresort=N --type NormalRate=N > /dev/null 2>&1
  host run MAILPREP --set workdir="$dir/work" --no-windows > /dev/null 2>&1
  labels=$(sqlite3 "$dir/work/MAIL.DB" "SELECT count(*) FROM records")
  # (A long name is cut on its label: its address is looked for instead.)
  last_field=Name
  [ "$long_names" = 0 ] || last_field=Address
  last=$(sqlite3 "$dir/work/MAIL.DB" "SELECT $last_field FROM records ORDER BY _pos DESC LIMIT 1")
  times=() rss=()
  for r in $(seq "$runs"); do
    log "$s: print MAILLABL, run $r of $runs"
    rm -f "$dir"/labels-*.png
    t0=$EPOCHREALTIME
    /usr/bin/time -v -o "$dir/time.txt" "$dbhost" --priv "$dir/priv" print MAILLABL "${settings[@]}" -o "$dir/$output" 2> "$dir/print.err" \
      || { cat "$dir/print.err" >&2; die "print MAILLABL failed"; }
    t1=$EPOCHREALTIME
    times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')")
    rss+=("$(awk -F': *' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$dir/time.txt")")
  done
  if [ "$png" = 1 ]; then
    pages=$(find "$dir" -maxdepth 1 -name 'labels-*.png' | wc -l)
    [ -f "$dir/labels-$pages.png" ] || die "$s: the PNG pages are not numbered 1 to $pages"
    size=$(find "$dir" -maxdepth 1 -name 'labels-*.png' -printf '%s\n' | awk '{ t += $1 } END { printf "%.1f", t / 1048576 }')
  else
    pages=$(pdfinfo "$dir/labels.pdf" | awk '/^Pages:/ { print $2 }')
    pdftotext -f "$pages" -l "$pages" "$dir/labels.pdf" - | grep -qF "$last" || die "$s: the last page lacks the last record ($last)"
    size=$(stat -c %s "$dir/labels.pdf" | awk '{ printf "%.1f", $1 / 1048576 }')
  fi
  [ "$pages" -eq $(((labels + per_sheet - 1) / per_sheet)) ] || die "$s: $pages pages for $labels labels"
  printf '| %s | %s | %s | %s | %s | %s |\n' "$n" "$labels" "$pages" \
    "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%s\n' "${rss[@]}" | median)" "$size"
done
