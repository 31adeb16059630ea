#!/usr/bin/env bash
# Whether two builds write the same tables: generates a list, imports it once
# with the first build, runs MAILPREP with each build on its own copy of
# NAMES.DB and RATE.DB, and compares every table of the two working
# directories byte for byte. A table whose bytes differ only in the header's
# file change counter and its copy (bytes 24-27 and 92-95 of the file, which
# count the transactions that wrote it, not what it holds) is reported as
# such; any other difference is reported with what `sqlite3 .dump` says.
# The answer tables left in the private directory (PRIV/...) are compared too.
#
#   bench/presort/same_tables.sh [--out DIR] [--keep] [--seed S] OLD_BUILD NEW_BUILD [SIZE...]
#
# SIZE is 10k, 100k, 1M or a plain number (default: 10k 1M). Exit status: 0
# when every table is the same (change counters aside), 2 when one differs,
# 1 on a failed step.
set -euo pipefail
export LC_ALL=C

out=""
keep=0
seed=1
args=()
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit "${1:-1}"; }
die() { echo "same_tables.sh: $*" >&2; exit 1; }
while [ $# -gt 0 ]; do
  case "$1" in
    --out) [ $# -ge 2 ] || usage; out=$2; shift 2 ;;
    --seed) [ $# -ge 2 ] || usage; seed=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) usage 0 ;;
    -*) die "unknown option $1" ;;
    *) args+=("$1"); shift ;;
  esac
done
[ ${#args[@]} -ge 2 ] || usage
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/bench_common.sh"
old=${args[0]}
new=${args[1]}
sizes=("${args[@]:2}")
[ ${#sizes[@]} -gt 0 ] || sizes=(10k 1M)
check_sizes "10k, 100k, 1M" "${sizes[@]}"
build=$new
find_build_tools
new=$build
build=$old
find_build_tools
old=$build
command -v sqlite3 >/dev/null || die "sqlite3 is missing (scripts/setup.sh installs it)"
make_out_dir same-tables

# The file's bytes with the change counter and its copy zeroed, as a checksum.
masked_sum() {
  { head -c 24 "$1"; head -c 4 /dev/zero; tail -c +29 "$1" | head -c 64; head -c 4 /dev/zero; tail -c +97 "$1"; } | md5sum
}

status=0
for size in "${sizes[@]}"; do
  pieces=$(pieces_of "$size")
  dir="$out/$pieces"
  rm -rf "$dir"
  mkdir -p "$dir/input"
  "$old/bench/addrgen/addrgen" --count "$pieces" --seed "$seed" > "$dir/names.csv"
  printf 'FirstClassPresort,NormalRate\n0.29,0.32\n' > "$dir/rate.csv"
  "$old/dbhost" --priv "$dir/priv" import "$dir/names.csv" "$dir/input/NAMES.DB" > /dev/null
  "$old/dbhost" --priv "$dir/priv" import "$dir/rate.csv" "$dir/input/RATE.DB" \
    --type FirstClassPresort=N --type NormalRate=N > /dev/null
  for side in old new; do
    mkdir -p "$dir/$side"
    cp "$dir/input/NAMES.DB" "$dir/input/RATE.DB" "$dir/$side/"
    "${!side}/dbhost" --priv "$dir/priv-$side" run MAILPREP --set workdir="$dir/$side" --no-windows \
      > /dev/null 2> "$dir/$side.err" || { cat "$dir/$side.err" >&2; die "MAILPREP of $side build failed at $size"; }
  done
  echo "## $size pieces"
  # The working directory's tables, then the private directory's answers.
  tables=$( (cd "$dir/old" && ls; cd "$dir/new" && ls) | sort -u)
  answers=$( (cd "$dir/priv-old" && ls -- *.DB; cd "$dir/priv-new" && ls -- *.DB) 2>/dev/null | sort -u)
  for table in $tables $(for t in $answers; do echo "PRIV/$t"; done); do
    case "$table" in
      PRIV/*) a="$dir/priv-old/${table#PRIV/}" b="$dir/priv-new/${table#PRIV/}" ;;
      *) a="$dir/old/$table" b="$dir/new/$table" ;;
    esac
    if [ ! -f "$a" ] || [ ! -f "$b" ]; then
      echo "- $table: written by one build only"; status=2
    elif cmp -s "$a" "$b"; then
      echo "- $table: the same"
    elif [ "$(masked_sum "$a")" = "$(masked_sum "$b")" ]; then
      echo "- $table: the same but for the change counter"
    elif diff -q <(sqlite3 "$a" .dump) <(sqlite3 "$b" .dump) > /dev/null; then
      echo "- $table: other bytes, the same records and structure (.dump)"; status=2
    else
      echo "- $table: DIFFERENT records or structure"; status=2
    fi
  done
done
exit $status
