#!/usr/bin/env bash
# Times the server store's bulk work on a throw-away server: its start,
# COPY of N records in and out, reading them in pages, sorting them.
#
# Run: bench/server/server_bench.sh BUILD [RECORDS] [PAGE]
#   BUILD a build tree (a Release one for figures), RECORDS 1000000 unless
#   given, PAGE 1000 unless given.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: $0 BUILD [RECORDS] [PAGE]}" && pwd)
records=${2:-1000000}
page=${3:-1000}
[ -x "$build/bench/server/server_bench" ] || { echo "no $build/bench/server/server_bench: build it first" >&2; exit 1; }
dir=$(mktemp -d /tmp/dbhost-pg-bench.XXXXXX)
trap '"$here/../../scripts/pg_test_server.sh" stop "$dir" >/dev/null; rm -rf "$dir"' EXIT
start=$(date +%s.%N)
"$here/../../scripts/pg_test_server.sh" start "$dir" >/dev/null
printf 'server start: %.2f s\n' "$(echo "$(date +%s.%N) - $start" | bc)"
. "$dir/server.env"
"$build/bench/server/server_bench" \
  "postgresql://$PGUSER@/$PGDATABASE?host=$PGHOST&port=$PGPORT&schema=bench" --records="$records" --page="$page"
