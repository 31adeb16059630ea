#!/usr/bin/env bash
# Two builds' presort side by side with the plain SQLite script: one list
# imported once, then N rounds of one MAILPREP run of the old build, one of
# the new build and one run of peer.sql, each on a fresh copy of the same
# files, so that the load of a shared machine falls on all three alike.
# Prints the medians of each one's wall seconds and CPU seconds (user and
# system, from /usr/bin/time, to the hundredth), and the ratios to the peer.
# With --nosync, every fsync and fdatasync of the two builds is a no-op
# (a preloaded library, built here with cc): what is left of their time
# once the disk's flushes are taken away. With --duckdb, a fourth in each
# round: the same presort in an in-memory DuckDB database (duckdb/presort.mjs,
# run by Node.js, its package installed by npm on first use), its results
# checked equal to the new build's tables before the rounds; its wall time
# includes loading the CSV list, which the builds' import does beforehand.
#
#   bench/presort/compare.sh [--runs N] [--seed S] [--nosync] [--duckdb] OLD_BUILD NEW_BUILD [SIZE...]
#
# SIZE is 1k, 10k, 100k, 1M or a plain number (default: 1k 10k). Runs: 15.
set -euo pipefail
export LC_ALL=C

runs=15
seed=1
nosync=0
duckdb=0
args=()
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit "${1:-1}"; }
die() { echo "compare.sh: $*" >&2; exit 1; }
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
    --seed) [ $# -ge 2 ] || usage; seed=$2; shift 2 ;;
    --nosync) nosync=1; shift ;;
    --duckdb) duckdb=1; shift ;;
    -h|--help) usage 0 ;;
    -*) die "unknown option $1" ;;
    *) args+=("$1"); shift ;;
  esac
done
[ ${#args[@]} -ge 2 ] || usage
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || die "--runs must be a whole number of 1 or more"
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/bench_common.sh"
sizes=("${args[@]:2}")
[ ${#sizes[@]} -gt 0 ] || sizes=(1k 10k)
check_sizes "1k, 10k, 100k, 1M" "${sizes[@]}"
build=${args[1]}; find_build_tools; new=$dbhost
build=${args[0]}; find_build_tools; old=$dbhost
command -v sqlite3 >/dev/null || die "sqlite3 is missing (scripts/setup.sh installs it)"
out=""; keep=0
make_out_dir compare
duckdb_dir="$root/bench/presort/duckdb"
if [ "$duckdb" = 1 ]; then
  command -v node >/dev/null && command -v npm >/dev/null ||
    die "--duckdb needs Node.js and npm (Debian's packages nodejs and npm)"
  [ -d "$duckdb_dir/node_modules/@duckdb/node-api" ] ||
    (cd "$duckdb_dir" && npm ci --no-audit --no-fund >&2) || die "cannot install the DuckDB package (npm ci in $duckdb_dir)"
fi

preload=""
if [ "$nosync" = 1 ]; then
  printf 'int fsync(int fd) { (void)fd; return 0; }\nint fdatasync(int fd) { (void)fd; return 0; }\n' > "$out/nosync.c"
  cc -shared -fPIC -O2 -o "$out/nosync.so" "$out/nosync.c" || die "cannot build the no-sync library (cc)"
  preload="$out/nosync.so"
fi

# One run of WHO (old, new or peer) on fresh copies of the inputs in $base;
# prints "wall cpu".
one_run() {
  local who=$1 dir t0 t1
  dir=$(mktemp -d "$base/run.XXXXXX")
  local cmd=()
  if [ "$who" = duckdb ]; then
    cmd=(node "$duckdb_dir/presort.mjs" "$base/names.csv" "$base/rate.csv")
  elif [ "$who" = peer ]; then
    sqlite3 "$dir/peer.db" ".mode csv" ".import $base/names.csv NAMES" ".import $base/rate.csv RATE"
    cmd=(sh -c 'exec sqlite3 "$1" < "$2" > /dev/null' peer "$dir/peer.db" "$root/bench/presort/peer.sql")
  else
    cp -r "$base/work" "$base/priv" "$dir/"
    local program=$old
    [ "$who" = new ] && program=$new
    cmd=(env ${preload:+LD_PRELOAD=$preload} "$program" --priv "$dir/priv" run MAILPREP --set workdir="$dir/work" --no-windows)
  fi
  t0=$EPOCHREALTIME
  /usr/bin/time -f "%U %S" -o "$dir/time" "${cmd[@]}" > "$dir/out" 2> "$dir/err" || { cat "$dir/err" >&2; die "$who failed"; }
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" '{ printf "%.4f %.2f\n", b - a, $1 + $2 }' "$dir/time"
  rm -rf "$dir"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The new build's CATEGORY, SUMPOSTG, count of MAIL and MAIL in label order,
# as duckdb/presort.mjs writes its own, from one run in folder $1.
new_tables() {
  sqlite3 "$1/work/CATEGORY.DB" "SELECT Cat, CAST(Quantity AS INTEGER), Postage FROM records ORDER BY Cat"
  sqlite3 "$1/work/SUMPOSTG.DB" "SELECT CAST(PiecesToMail AS INTEGER), TotalPostage FROM records"
  sqlite3 "$1/work/MAIL.DB" "SELECT count(*) FROM records"
  sqlite3 "$1/work/MAIL.DB" "SELECT Name, Address, City, State, Zip, Zip5, Zip3, Cat FROM records ORDER BY _pos" | md5sum
}
# Dies unless the DuckDB presort and the new build give the same tables.
check_duckdb_agrees() {
  local dir
  dir=$(mktemp -d "$base/check.XXXXXX")
  cp -r "$base/work" "$base/priv" "$dir/"
  "$new" --priv "$dir/priv" run MAILPREP --set workdir="$dir/work" --no-windows > /dev/null 2>&1 || die "new failed"
  node "$duckdb_dir/presort.mjs" "$base/names.csv" "$base/rate.csv" "$dir/duckdb.txt" > /dev/null || die "duckdb failed"
  diff <(new_tables "$dir") "$dir/duckdb.txt" >&2 || die "$size: the DuckDB presort and the new build disagree (above)"
  rm -rf "$dir"
}

peers=(peer)
heading="| Pieces | old wall (s) | new wall (s) | peer wall (s) | old / peer | new / peer |"
rule="|---|---:|---:|---:|---:|---:|"
if [ "$duckdb" = 1 ]; then
  peers+=(duckdb)
  heading+=" duckdb wall (s) | old / duckdb | new / duckdb |"
  rule+="---:|---:|---:|"
fi
echo "$heading old CPU (s) | new CPU (s) | peer CPU (s) |${peers[1]:+ duckdb CPU (s) |}"
echo "$rule---:|---:|---:|${peers[1]:+---:|}"
for size in "${sizes[@]}"; do
  pieces=$(pieces_of "$size")
  base="$out/$pieces"
  mkdir -p "$base/work" "$base/priv"
  "$addrgen" --count "$pieces" --seed "$seed" > "$base/names.csv"
  printf 'FirstClassPresort,NormalRate\n0.290,0.320\n' > "$base/rate.csv"
  "$old" --priv "$base/priv" import "$base/names.csv" "$base/work/NAMES.DB" > /dev/null 2>&1
  "$old" --priv "$base/priv" import "$base/rate.csv" "$base/work/RATE.DB" \
    --type FirstClassPresort=N --type NormalRate=N > /dev/null 2>&1
  [ "$duckdb" = 0 ] || check_duckdb_agrees
  : > "$base/times"
  for run in $(seq 1 "$runs"); do
    echo "compare.sh: $size: round $run of $runs" >&2
    for who in old new "${peers[@]}"; do echo "$who $(one_run "$who")" >> "$base/times"; done
  done
  m() { awk -v w="$1" -v f="$2" '$1 == w { print $f }' "$base/times" | median; }
  r() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
  ow=$(m old 2); nw=$(m new 2); pw=$(m peer 2)
  row="| $size | $ow | $nw | $pw | $(r "$ow" "$pw") | $(r "$nw" "$pw") |"
  if [ "$duckdb" = 1 ]; then
    dw=$(m duckdb 2)
    row+=" $dw | $(r "$ow" "$dw") | $(r "$nw" "$dw") |"
  fi
  echo "$row $(m old 3) | $(m new 3) | $(m peer 3) |${peers[1]:+ $(m duckdb 3) |}"
done
