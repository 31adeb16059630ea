#!/usr/bin/env bash
# Times the dbhost commands on a server alias beside the same commands on a
# folder, on a throw-away server: import of a generated list of N addresses,
# export, info, view (the count), and the clean-up removing it; each once,
# and the largest resident memory of the import and the export.
#
# Run: bench/server/commands.sh BUILD [PIECES]
#   BUILD a build tree (a Release one for figures) with dbhost and addrgen,
#   PIECES 1000000 unless given.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: $0 BUILD [PIECES]}" && pwd)
pieces=${2:-1000000}
dbhost=$build/dbhost
[ -x "$dbhost" ] && [ -x "$build/bench/addrgen/addrgen" ] || { echo "build dbhost and addrgen in $build first" >&2; exit 1; }
dir=$(mktemp -d /tmp/dbhost-cmd-bench.XXXXXX)
chmod 755 "$dir"  # the server runs as its own user when this runs as root
trap '"$here/../../scripts/pg_test_server.sh" stop "$dir/pg" >/dev/null; rm -rf "$dir"' EXIT
"$here/../../scripts/pg_test_server.sh" start "$dir/pg" >/dev/null
. "$dir/pg/server.env"
"$build/bench/addrgen/addrgen" --count "$pieces" --seed 1 > "$dir/names.csv"
mkdir -p "$dir/work"
run() { "$dbhost" --priv "$dir/priv" "$@"; }
run alias SHOP "postgresql://$PGUSER@/$PGDATABASE?host=$PGHOST&port=$PGPORT&schema=bench" > /dev/null
run alias FILES "$dir/work" > /dev/null

# "LABEL: S s, M MB" for one command.
timed() {
  local label=$1; shift
  /usr/bin/time -f "%e %M" -o "$dir/time" "$dbhost" --priv "$dir/priv" "$@" > /dev/null 2> "$dir/err" ||
    { cat "$dir/err" >&2; exit 1; }
  read -r seconds kb < "$dir/time"
  printf '%-28s %6.2f s  %5d MB\n' "$label" "$seconds" $((kb / 1024))
}

echo "$pieces pieces"
for alias in FILES SHOP; do
  timed "import into :$alias:" import "$dir/names.csv" ":$alias:NAMES.DB"
  timed "export of :$alias:" export ":$alias:NAMES.DB" "$dir/$alias.csv"
  timed "info of :$alias:" info ":$alias:NAMES.DB"
  timed "view (count) of :$alias:" view --no-windows ":$alias:NAMES.DB"
done
cmp -s "$dir/FILES.csv" "$dir/SHOP.csv" && echo "the two exports are the same" || { echo "the exports differ" >&2; exit 2; }
