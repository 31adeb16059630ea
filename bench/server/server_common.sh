# The shared start of the server benchmarks, sourced by each with its usage
# line in $usage and the build tree as $1: sets build and dbhost (dying when
# dbhost or addrgen is not built there), dir (a new folder, removed on exit)
# and a throw-away server in it, whose address server.env gives (PGHOST,
# PGPORT, PGUSER, PGDATABASE); server, the address of its schema "bench";
# and the steps the benchmarks share (presort_in_folder, copy_to_server).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:?usage: $usage}" && pwd)
dbhost=$build/dbhost
[ -x "$dbhost" ] && [ -x "$build/bench/addrgen/addrgen" ] || { echo "build dbhost and addrgen in $build first" >&2; exit 1; }
dir=$(mktemp -d /tmp/dbhost-server-bench.XXXXXX)
chmod 755 "$dir"  # the server runs as its own user when this runs as root
trap '"$root/scripts/pg_test_server.sh" stop "$dir/pg" >/dev/null; rm -rf "$dir"' EXIT
"$root/scripts/pg_test_server.sh" start "$dir/pg" >/dev/null
. "$dir/pg/server.env"

server="postgresql://$PGUSER@/$PGDATABASE?host=$PGHOST&port=$PGPORT&schema=bench"

run() { "$dbhost" --priv "$dir/priv" "$@"; }

# presort_in_folder PIECES: a generated list of PIECES addresses presorted
# in $dir/work.
presort_in_folder() {
  "$build/bench/addrgen/addrgen" --count "$1" --seed 1 > "$dir/names.csv"
  mkdir -p "$dir/work"
  run import "$dir/names.csv" "$dir/work/NAMES.DB" > /dev/null 2>&1
  printf 'FirstClassPresort,NormalRate\n0.290,0.320\n' > "$dir/rate.csv"
  run import "$dir/rate.csv" "$dir/work/RATE.DB" --type FirstClassPresort=N --type NormalRate=N > /dev/null 2>&1
  run run MAILPREP --no-windows --set workdir="$dir/work" > /dev/null 2>&1
}

# copy_to_server FILE: the folder's table FILE into alias SHOP under its
# name, each field of the type info gives it.
copy_to_server() {
  local table types=()
  table=$(basename "$1")
  while read -r _ field type; do types+=(--type "$field=$type"); done \
    < <(run info "$1" | sed -n '/^Fields:/,$p' | tail -n +2)
  run export "$1" "$dir/$table.csv" --raw > /dev/null 2>&1
  run import "$dir/$table.csv" ":SHOP:$table" "${types[@]}" > /dev/null 2>&1
}

# timed LABEL ARGS...: runs dbhost with ARGS once, its output into $dir/out,
# and prints "LABEL  S s  M MB" (its time and largest resident memory).
timed() {
  local label=$1 seconds kb
  shift
  /usr/bin/time -f "%e %M" -o "$dir/time" "$dbhost" --priv "$dir/priv" "$@" > "$dir/out" 2> "$dir/err" ||
    { cat "$dir/err" >&2; exit 1; }
  read -r seconds kb < "$dir/time"
  printf '%-34s %6.2f s  %5d MB\n' "$label" "$seconds" $((kb / 1024))
}
