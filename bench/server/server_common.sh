# The shared start of the server benchmarks, sourced by each with its usage
# line in $usage and the build tree as $1: sets build and dbhost (dying when
# dbhost or addrgen is not built there), dir (a new folder, removed on exit)
# and a throw-away server in it, whose address server.env gives (PGHOST,
# PGPORT, PGUSER, PGDATABASE).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:?usage: $usage}" && pwd)
dbhost=$build/dbhost
[ -x "$dbhost" ] && [ -x "$build/bench/addrgen/addrgen" ] || { echo "build dbhost and addrgen in $build first" >&2; exit 1; }
dir=$(mktemp -d /tmp/dbhost-server-bench.XXXXXX)
chmod 755 "$dir"  # the server runs as its own user when this runs as root
trap '"$root/scripts/pg_test_server.sh" stop "$dir/pg" >/dev/null; rm -rf "$dir"' EXIT
"$root/scripts/pg_test_server.sh" start "$dir/pg" >/dev/null
. "$dir/pg/server.env"

run() { "$dbhost" --priv "$dir/priv" "$@"; }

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
