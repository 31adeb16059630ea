# Where the crash and concurrency tests keep a mailing's tables, and what
# they check there: a folder, or a schema of a throw-away PostgreSQL server
# of the test's own (scripts/pg_test_server.sh). Sourced by the tests, which
# set $out (their scratch folder), $dbhost and fail() first, or call
# server_test_begin.
#
# Also the mailings the tests run (set_mailing): the presort, or a few
# commands in a row (commands_mailing): a WORK clean-up, the import of the
# address list, a query changing it with an ANSWER, and a query counting it.

store_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Starts the test's own server in $out/pg; server_sql and server_uri reach
# it. The caller's EXIT trap calls server_stop. Exit 77 (skip) without the
# server's programs.
server_start() {
  local rc=0
  bash "$store_root/scripts/pg_test_server.sh" start "$out/pg" > "$out/pg.log" 2>&1 || rc=$?
  [ "$rc" = 77 ] && { echo "no PostgreSQL server programs: skipped"; exit 77; }
  [ "$rc" = 0 ] || fail "cannot start the test server: $(cat "$out/pg.log")"
  # shellcheck disable=SC1091
  . "$out/pg/server.env"
  pg_host=$PGHOST pg_port=$PGPORT pg_db=$PGDATABASE
  unset PGHOST PGPORT PGUSER PGDATABASE
  psql_bin=$(ls -d /usr/lib/postgresql/*/bin/psql | tail -n 1)
  # No password of the user's reaches the commands.
  export PGPASSFILE=/nonexistent
  unset PGPASSWORD
}
# For a test called $1 on a server of its own: the scratch folder $out,
# fail() (keeping $out, saying what failed), the server started, and both
# removed at the end.
server_test_begin() {
  out=$(mktemp -d "/tmp/dbhost-$1-XXXXXX")
  test_name=$1
  fail() { echo "$test_name: FAIL: $*" >&2; trap - EXIT; server_stop; echo "state kept in $out" >&2; exit 1; }
  trap 'server_stop; rm -rf "$out"' EXIT
  server_start
}
server_stop() { [ ! -d "$out/pg" ] || bash "$store_root/scripts/pg_test_server.sh" stop "$out/pg" >/dev/null 2>&1 || true; }
server_halt() { bash "$store_root/scripts/pg_test_server.sh" halt "$out/pg" > "$out/pg.log" 2>&1 || fail "cannot halt the server: $(cat "$out/pg.log")"; }
server_resume() { bash "$store_root/scripts/pg_test_server.sh" resume "$out/pg" > "$out/pg.log" 2>&1 || fail "cannot start the server again: $(cat "$out/pg.log")"; }

# The address of schema $1 on the test server.
server_uri() { echo "postgresql://dbhost_test@/$pg_db?host=$pg_host&port=$pg_port&schema=$1"; }
# Runs the statement $1 on the test server, with $2.. bound as :'v1', :'v2'..;
# prints the rows unaligned.
server_sql() {
  local sql=$1 i=1 arg
  shift
  {
    for arg in "$@"; do printf '\\set v%d %s\n' "$i" "$arg"; i=$((i + 1)); done
    echo "$sql"
  } | "$psql_bin" -X -q -A -t -v ON_ERROR_STOP=1 -h "$pg_host" -p "$pg_port" -U dbhost_test -d "$pg_db"
}

# The place of a mailing on store $1 (folder or server) named $2: a folder
# under $out, or the schema $2.
store_place() {
  if [ "$1" = server ]; then server_uri "$2"; else mkdir -p "$out/$2"; echo "$out/$2"; fi
}

# The tables of place $1 (a folder or a server address), one a line, sorted.
store_tables() {
  case $1 in
    postgresql://*)
      server_sql "SELECT DISTINCT table_name FROM :\"v1\"._dbhost_fields ORDER BY 1" "${1##*schema=}" 2>/dev/null || true ;;
    *) find "$1" -maxdepth 1 -name '*.DB' -printf '%f\n' | sort ;;
  esac
}

# What a cut-off write may never leave on a server schema $1: a table built
# aside and never swapped in, a table without its field rows, field rows
# without their table. Prints what it finds.
server_debris() {
  server_sql "SELECT 'built aside: ' || c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
                WHERE n.nspname = :'v1' AND c.relkind = 'r' AND c.relname LIKE '\\_dbhost\\_new\\_%'
              UNION ALL
              SELECT 'no field rows: ' || c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
                WHERE n.nspname = :'v1' AND c.relkind = 'r' AND c.relname NOT LIKE '\\_dbhost\\_%'
                  AND NOT EXISTS (SELECT 1 FROM :\"v1\"._dbhost_fields f WHERE f.table_name = c.relname)
              UNION ALL
              SELECT DISTINCT 'fields of no table: ' || f.table_name FROM :\"v1\"._dbhost_fields f
                WHERE NOT EXISTS (SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
                                  WHERE n.nspname = :'v1' AND c.relname = f.table_name)" "$1" 2>/dev/null || true
}

# Waits up to $1 seconds until no session of the test server holds a writer
# lock (an advisory lock: the test's server serves no one else); fails
# saying $2 when one is still held.
server_lock_free_within() {
  local until=$(( $(date +%s%3N) + $1 * 1000 ))
  while [ "$(server_sql "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted")" != 0 ]; do
    [ "$(date +%s%3N)" -lt "$until" ] || fail "$2: the writer lock is still held $1 s after the kill"
    sleep 0.02
  done
}

# Whether some session of the test server holds a writer lock now.
server_lock_held() {
  [ "$(server_sql "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted" 2>/dev/null)" != 0 ]
}

# Waits up to 5 s until no process of group $1 is left: a killed group's
# leader is reaped at once, its children a moment later, and until then
# they still hold their locks and files.
await_group_gone() {
  local i
  for i in $(seq 1 500); do
    kill -0 -- "-$1" 2>/dev/null || return 0
    sleep 0.01
  done
  fail "process group $1 is still there 5 s after its kill"
}

# Waits up to 15 s until a client of the test server copies records in
# (an import writing); fails unless process $1 still runs then.
server_await_copy() {
  local copying="SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query ILIKE 'COPY %FROM STDIN%'" i
  for i in $(seq 1 3000); do
    [ "$(server_sql "$copying")" = 0 ] || return 0
    kill -0 "$1" 2>/dev/null || fail "the mailing ended before its import was seen writing: use a longer list"
    sleep 0.005
  done
  fail "no import was seen writing within 15 s"
}

# Writes the query texts of commands_mailing into folder $1.
write_mailing_queries() {
  cat > "$1/change.txt" <<'QUERY'
Query

ANSWER: :WORK:MAIL.DB

 :WORK:NAMES.DB | State | City              |
                | "TX"  | changeto "TEXAS"  |

EndQuery
QUERY
  cat > "$1/count.txt" <<'QUERY'
Query

ANSWER: :WORK:ZIPCOUNT.DB

 :WORK:NAMES.DB | State | City  | Zip                      |
                | Check | Check | calc count all as Pieces |

EndQuery
QUERY
}

# The tables commands_mailing leaves, and what it reads.
mailing_tables="NAMES MAIL ZIPCOUNT"

# The steps of the mailing of a few commands on WORK, an alias of private
# folder $2 to place $3; the address list $4, the queries in $5. Step $1:
# 1 the clean-up of WORK, 2 the import of the list, 3 the change, 4 the count.
mailing_step() {
  local priv=$2 place=$3 list=$4 queries=$5
  case $1 in
    1) "$dbhost" --priv "$priv" run MAILWIPE --set workdir="$place" --no-windows ;;
    2) "$dbhost" --priv "$priv" import "$list" ":WORK:NAMES.DB" --replace ;;
    3) "$dbhost" --priv "$priv" query "$queries/change.txt" ;;
    4) "$dbhost" --priv "$priv" query "$queries/count.txt" ;;
  esac
}
mailing_steps=4

# The whole mailing of a few commands (arguments as mailing_step's, less
# the step). Stops at the first step that fails, with its status.
commands_mailing() {
  local step
  for step in $(seq 1 $mailing_steps); do mailing_step "$step" "$@" || return; done
}

# The mailing a test runs, $mailing: presort (`run MAILPREP` over NAMES.DB
# and RATE.DB) or commands (commands_mailing); $mailing_results the tables
# it makes, $mailing_inputs those it only reads.
set_mailing() {
  mailing=$1
  case $mailing in
    presort) mailing_results="MAIL ZIPCOUNT 3DGTZIP CATEGORY SUMPOSTG CAT2 CAT3" mailing_inputs="NAMES RATE" ;;
    commands) mailing_results=$mailing_tables mailing_inputs="" ;;
    *) echo "no mailing $mailing: presort or commands" >&2; exit 2 ;;
  esac
}

# Imports list $2, and for the presort the rates, into WORK of private folder $1.
import_inputs() {
  "$dbhost" --priv "$1" import "$2" ":WORK:NAMES.DB" --replace >/dev/null 2>&1 ||
    fail "cannot import the list into WORK of $1"
  [ "$mailing" = presort ] || return 0
  "$dbhost" --priv "$1" import "$store_root/examples/rate.csv" ":WORK:RATE.DB" --replace \
    --type FirstClassPresort=N --type NormalRate=N >/dev/null 2>&1 || fail "cannot import the rates into WORK of $1"
}

# The mailing once on WORK, an alias of private folder $1 to place $2; list
# $3, the queries in $4.
run_mailing() {
  if [ "$mailing" = presort ]; then
    "$dbhost" --priv "$1" run MAILPREP --set workdir="$2" --no-windows
  else
    commands_mailing "$@"
  fi
}
# The same in the background, in a process group of its own: $! is its
# process and its group.
start_mailing() {
  if [ "$mailing" = presort ]; then
    setsid "$dbhost" --priv "$1" run MAILPREP --set workdir="$2" --no-windows &
  else
    setsid bash "${BASH_SOURCE[0]}" "$dbhost" commands_mailing "$@" &
  fi
}
# Waits until the mailing of process $1 writes on the test server: the
# presort holds the writer lock from its start to its end, the mailing of
# commands only while each command runs, so its import copying is waited for.
server_await_writing() {
  if [ "$mailing" = commands ]; then server_await_copy "$1"; return; fi
  local i
  for i in $(seq 1 3000); do
    server_lock_held && return 0
    kill -0 "$1" 2>/dev/null || fail "the mailing ended before it was seen writing: use a longer list"
    sleep 0.005
  done
  fail "the mailing was not seen writing within 15 s"
}

# Run as a script, `store_lib.sh DBHOST FUNCTION ARGS...` runs one of these
# functions, so that a test can start the mailing in a process group of its
# own and kill it whole.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  dbhost=$1
  shift
  "$@"
fi
