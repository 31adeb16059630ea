#!/usr/bin/env bash
# What the server takes, at its fastest, to make one table of a mailing's
# size, the way the server store makes every table anew: a copy of a
# million-row MAIL.DB by CREATE TABLE AS, then its key, then its width
# checks; and the same table made in label order. A presort makes seven
# such tables (three for the insert of the addresses, three for the Direct
# marking, one for the label order), so seven times a copy and its key is
# the least a presort can cost on the server, whatever else it does, and
# seven times a copy with its key and checks (one of them made in label
# order) the least it costs with tables made as the store makes them.
#
# A generated list of N addresses is presorted in a folder and its MAIL.DB
# imported into a schema of a throw-away server (its fields' types as info
# gives them); then each step runs --runs times by psql, the statements the
# store sends, and the median of each is printed in milliseconds.
#
# Run: bench/server/table_floor.sh BUILD [PIECES] [RUNS]
#   BUILD a build tree (a Release one for figures) with dbhost and addrgen,
#   PIECES 1000000 and RUNS 5 unless given.
set -euo pipefail
usage="$0 BUILD [PIECES] [RUNS]"
. "$(dirname "$0")/server_common.sh"
pieces=${2:-1000000}
runs=${3:-5}
export PGHOST PGPORT PGUSER PGDATABASE
psql_bin=$(ls /usr/lib/postgresql/*/bin/psql 2>/dev/null | tail -1)
[ -n "$psql_bin" ] || psql_bin=$(command -v psql)

presort_in_folder "$pieces"
run alias SHOP "$server" > /dev/null
copy_to_server "$dir/work/MAIL.DB"

sql() { PGOPTIONS='-c client_min_messages=warning' "$psql_bin" -X -q -v ON_ERROR_STOP=1 "$@"; }
# The key and the checks as the store adds them, read from the imported table.
key_and_checks=$(sql -At -c "SELECT string_agg('ADD ' || pg_get_constraintdef(oid), ', ' ORDER BY contype DESC, conname)
  FROM pg_constraint WHERE conrelid = 'bench.\"MAIL.DB\"'::regclass")
checks=${key_and_checks#*PRIMARY KEY (_pos), }
columns=$(sql -At -c "SELECT string_agg(quote_ident(attname), ', ' ORDER BY attnum) FROM pg_attribute
  WHERE attrelid = 'bench.\"MAIL.DB\"'::regclass AND attnum > 1 AND NOT attisdropped")
order='"Cat" ASC NULLS FIRST, "Zip" ASC NULLS FIRST, "Name" ASC NULLS FIRST, "_pos" ROWS BETWEEN CURRENT ROW AND CURRENT ROW'

# step NAME SQL...: the statements in one transaction, timed by psql;
# the last statement's time is recorded under NAME.
: > "$dir/times"
step() {
  local name=$1
  shift
  { echo '\timing on'; printf '%s\n' "$@"; } | sql 2>&1 | awk -v n="$name" '/^Time:/ { t = $2 } END { print n "\t" t }' >> "$dir/times"
}
for _ in $(seq 1 "$runs"); do
  sql -c 'DROP TABLE IF EXISTS bench.copy, bench.sorted'
  step copy 'CREATE TABLE bench.copy AS SELECT * FROM bench."MAIL.DB";'
  step key 'ALTER TABLE bench.copy ADD PRIMARY KEY (_pos);'
  step checks "ALTER TABLE bench.copy $checks;"
  step sorted "CREATE TABLE bench.sorted AS SELECT row_number() OVER (ORDER BY $order) * 4294967296 AS _pos, $columns FROM bench.\"MAIL.DB\";"
done
median() {
  awk -F'\t' -v k="$1" '$1 == k { print $2 }' "$dir/times" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
echo "$pieces records of MAIL.DB, medians of $runs, milliseconds"
for s in copy key checks sorted; do printf '%-8s %10s\n' "$s" "$(median "$s")"; done
awk -v c="$(median copy)" -v k="$(median key)" -v x="$(median checks)" -v s="$(median sorted)" 'BEGIN {
  printf "seven tables, copy and key alone: %.0f ms\n", 7 * (c + k)
  printf "seven tables as the store makes them (six copies, one in label order, each keyed and checked): %.0f ms\n", 6 * c + s + 7 * (k + x)
}'
