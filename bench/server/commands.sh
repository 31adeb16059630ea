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
usage="$0 BUILD [PIECES]"
. "$(dirname "$0")/server_common.sh"
pieces=${2:-1000000}
"$build/bench/addrgen/addrgen" --count "$pieces" --seed 1 > "$dir/names.csv"
mkdir -p "$dir/work"
run alias SHOP "$server" > /dev/null
run alias FILES "$dir/work" > /dev/null

echo "$pieces pieces"
for alias in FILES SHOP; do
  timed "import into :$alias:" import "$dir/names.csv" ":$alias:NAMES.DB"
  timed "export of :$alias:" export ":$alias:NAMES.DB" "$dir/$alias.csv"
  timed "info of :$alias:" info ":$alias:NAMES.DB"
  timed "view (count) of :$alias:" view --no-windows ":$alias:NAMES.DB"
done
cmp -s "$dir/FILES.csv" "$dir/SHOP.csv" && echo "the two exports are the same" || { echo "the exports differ" >&2; exit 2; }
