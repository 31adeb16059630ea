#!/usr/bin/env bash
# MAILPREP on a PostgreSQL server against a folder: for each list size,
# generates an address list, then in each of --runs rounds runs the presort
# once on a fresh folder and once on a fresh schema of a throw-away server
# (scripts/pg_test_server.sh, on a socket of its own), one after the other,
# so that a shared machine's load falls on both alike. Reports in markdown
# the server's settings and, per size, the medians of the import and of
# MAILPREP's wall time on each store and their ratio.
#
#   bench/presort/server.sh [--runs N] [--build DIR] [--out DIR] [--keep]
#                           [--seed S] [SIZE...]
#
# SIZE is 10k, 100k, 1M or a plain number (default: 10k 100k 1M); --runs
# defaults to 5. --build: the build tree with dbhost and addrgen (default:
# build-release). --out: where the lists, folders and the server's cluster
# go (default: a new folder under $TMPDIR, removed at the end unless
# --keep). A build whose MAILPREP refuses a server's tables is reported so,
# with its message, and only the imports are timed there.
# Exit status: 0, 1 on a failed step.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/../.." && pwd)
runs=5
build="$root/build-release"
out=""
keep=0
seed=1
sizes=()

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit "${1:-1}"; }
die() { echo "server.sh: $*" >&2; exit 1; }
log() { echo "server.sh: $*" >&2; }

while [ $# -gt 0 ]; do
  case "$1" in
    --runs) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
    --build) [ $# -ge 2 ] || usage; build=$2; shift 2 ;;
    --out) [ $# -ge 2 ] || usage; out=$2; shift 2 ;;
    --seed) [ $# -ge 2 ] || usage; seed=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) usage 0 ;;
    -*) die "unknown option $1" ;;
    *) sizes+=("$1"); shift ;;
  esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(10k 100k 1M)
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || die "--runs must be a whole number of 1 or more"
[[ "$seed" =~ ^[0-9]+$ ]] || die "--seed must be a whole number"

. "$root/bench/bench_common.sh"
check_sizes "10k, 100k, 1M" "${sizes[@]}"
find_build_tools
made_out=0
[ -n "$out" ] || made_out=1
make_out_dir server

pg="$out/pg"
bash "$root/scripts/pg_test_server.sh" start "$pg" >/dev/null || die "could not start a server (scripts/setup.sh installs PostgreSQL)"
finish() {
  bash "$root/scripts/pg_test_server.sh" stop "$pg" >/dev/null 2>&1 || true
  if [ "$made_out" = 1 ] && [ "$keep" = 0 ]; then rm -rf "$out"; fi
}
trap finish EXIT
. "$pg/server.env"
export PGHOST PGPORT PGUSER PGDATABASE
psql_bin=$(ls /usr/lib/postgresql/*/bin/psql 2>/dev/null | tail -1)
[ -n "$psql_bin" ] || psql_bin=$(command -v psql) || die "no psql"
drop_schema() { "$psql_bin" -qc "SET client_min_messages = warning; DROP SCHEMA IF EXISTS \"$1\" CASCADE" >/dev/null; }
uri() { echo "postgresql://$PGUSER@/$PGDATABASE?host=$PGHOST&port=$PGPORT&schema=$1"; }

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
# median FILE KEY: the median of KEY's values in FILE (lines "KEY<TAB>value").
median() {
  awk -F'\t' -v k="$2" '$1 == k { print $2 }' "$1" | sort -g | awk '
    { v[NR] = $1 }
    END { if (NR == 0) exit; if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f", a / b }'; }

# timed KEY COMMAND...: runs COMMAND, records its wall seconds under KEY.
timed() {
  local key=$1 t0
  shift
  t0=$(now)
  "$@" > "$out/step.out" 2>&1 || { cat "$out/step.out" >&2; die "$key failed: $*"; }
  printf '%s\t%s\n' "$key" "$(elapsed "$t0" "$(now)")" >> "$metrics"
}

settings="shared_buffers work_mem maintenance_work_mem synchronous_commit fsync full_page_writes wal_level max_wal_size jit max_parallel_workers_per_gather"
echo "## Server settings"
echo
echo "PostgreSQL $("$psql_bin" -Atc 'SHOW server_version')"
for s in $settings; do echo "- $s = $("$psql_bin" -Atc "SHOW $s")"; done
echo

# Beside the whole run, two of its parts measured alone on both stores:
# the label order (a sort, then the separators through a cursor:
# stage7_bench, medians of --runs) and the presort's fourteen queries as
# plain statements (server_plain_bench, one run).
parts=""
part_rows() {
  local pieces=$1 stage7="$build/bench/store/stage7_bench" plain="$build/bench/query/server_plain_bench" f s
  if [ -x "$stage7" ]; then
    f=$("$stage7" --records="$pieces" --runs="$runs" | awk '$1 == "med" { print $8 }')
    s=$("$stage7" --records="$pieces" --runs="$runs" --server="$(uri "stage7_$pieces")" | awk '$1 == "med" { print $8 }')
    drop_schema "stage7_$pieces"
    parts+="| $pieces | label order (sort, separators) | $f | $s | $(ratio "$s" "$f") |"$'\n'
  fi
  if [ -x "$plain" ]; then
    read -r _ s f < <(DBHOST_PG_TEST_DIR="$pg" "$plain" "$pieces" | awk '$1 == "all"')
    parts+="| $pieces | the 14 queries, plain statements | $(awk -v x="$f" 'BEGIN { printf "%.3f", x / 1000 }') |"
    parts+=" $(awk -v x="$s" 'BEGIN { printf "%.3f", x / 1000 }') | $(ratio "$s" "$f") |"$'\n'
  fi
}

rate="$out/rate.csv"
printf 'FirstClassPresort,NormalRate\n0.290,0.320\n' > "$rate"
refused=""
echo "| pieces | import, files | import, server | ratio | MAILPREP, files | MAILPREP, server | ratio |"
echo "| ---: | ---: | ---: | ---: | ---: | ---: | ---: |"
for size in "${sizes[@]}"; do
  pieces=$(pieces_of "$size")
  names="$out/names-$pieces.csv"
  [ -f "$names" ] || "$addrgen" --count "$pieces" --seed "$seed" > "$names"
  metrics="$out/metrics-$pieces"
  : > "$metrics"
  for run in $(seq 1 "$runs"); do
    log "$size: run $run of $runs"
    dir="$out/files-$pieces-$run"
    rm -rf "$dir" && mkdir -p "$dir/work" "$dir/priv"
    timed import_files "$dbhost" --priv "$dir/priv" import "$names" "$dir/work/NAMES.DB"
    "$dbhost" --priv "$dir/priv" import "$rate" "$dir/work/RATE.DB" --type FirstClassPresort=N --type NormalRate=N >/dev/null 2>&1
    timed run_files "$dbhost" --priv "$dir/priv" run MAILPREP --set workdir="$dir/work" --no-windows
    rm -rf "$dir"

    schema="bench_${pieces}_$run"
    dir="$out/server-$pieces-$run"
    rm -rf "$dir" && mkdir -p "$dir/priv"
    drop_schema "$schema"
    "$dbhost" --priv "$dir/priv" alias SRV "$(uri "$schema")" >/dev/null
    timed import_server "$dbhost" --priv "$dir/priv" import "$names" ":SRV:NAMES.DB"
    "$dbhost" --priv "$dir/priv" import "$rate" ":SRV:RATE.DB" --type FirstClassPresort=N --type NormalRate=N >/dev/null 2>&1
    if [ -z "$refused" ]; then
      t0=$(now)
      if "$dbhost" --priv "$dir/priv" run MAILPREP --set workdir="$(uri "$schema")" --no-windows > "$out/step.out" 2>&1; then
        printf '%s\t%s\n' run_server "$(elapsed "$t0" "$(now)")" >> "$metrics"
      else
        refused=$(tail -1 "$out/step.out")
        log "MAILPREP on a server failed: $refused"
      fi
    fi
    drop_schema "$schema"
    rm -rf "$dir"
  done
  m() { median "$metrics" "$1"; }
  echo "| $pieces | $(m import_files) | $(m import_server) | $(ratio "$(m import_server)" "$(m import_files)") |" \
       "$(m run_files) | $(m run_server) | $(ratio "$(m run_server)" "$(m run_files)") |"
  log "$size: the parts alone"
  part_rows "$pieces"
done
echo
echo "Seconds, medians of $runs interleaved runs; ratio = server / files."
[ -z "$refused" ] || echo "MAILPREP on the server did not run with this build: $refused"
echo
echo "| pieces | part | files | server | ratio |"
echo "| ---: | --- | ---: | ---: | ---: |"
printf '%s' "$parts"
