#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests of the server store.
#
#   pg_test_server.sh start DIR   makes a cluster in DIR and starts it
#   pg_test_server.sh stop DIR    stops it and removes DIR's contents
#
# The server listens on a socket folder of its own only (no TCP), so it never
# meets a server already running on the machine. Roles:
#   dbhost_test      superuser, no password (trust on the socket)
#   dbhost_pw        needs its password (scram-sha-256); the password is made
#                    at random and written to DIR/pgpass, for tests to point
#                    PGPASSFILE at
#   dbhost_noright   may log in, owns nothing and holds no rights
# On success `start` writes DIR/server.env (PGHOST, PGPORT, PGUSER,
# PGDATABASE as shell assignments) and prints the socket folder and port.
# Exit status 77 when the server's programs are not installed.
set -euo pipefail

usage() { echo "usage: $0 start|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
mkdir -p "$2"
dir=$(cd "$2" && pwd)
port=55432

find_bin() {
  local candidate
  for candidate in /usr/lib/postgresql/*/bin; do
    [ -x "$candidate/initdb" ] && [ -x "$candidate/pg_ctl" ] && bin=$candidate
  done
  [ -n "${bin:-}" ]
}

# Runs a server program as the postgres user when we are root (the server
# refuses to run as root), else as ourselves.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

# A socket's path is limited to about 100 bytes; a deep DIR gets its socket
# folder under /tmp, named in DIR/socket_dir so that `stop` removes it.
socket_folder() {
  local sock="$dir/sock"
  if [ ${#sock} -gt 90 ]; then sock=$(mktemp -d /tmp/dbhost-pg.XXXXXX); fi
  echo "$sock"
}

start() {
  find_bin || { echo "pg_test_server: no PostgreSQL server programs under /usr/lib/postgresql/*/bin (scripts/setup.sh installs them)" >&2; exit 77; }
  if [ -f "$dir/data/postmaster.pid" ]; then stop_server; fi
  rm -rf "$dir/data" "$dir/server.env" "$dir/pgpass"
  local sock; sock=$(socket_folder)
  mkdir -p "$dir/data" "$sock"
  echo "$sock" > "$dir/socket_dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir" "$dir/data" "$sock"
  chmod 700 "$dir/data"

  local password; password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  as_owner "$bin/initdb" -D "$dir/data" -U dbhost_test --no-sync --auth-local=trust \
    --auth-host=reject -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; exit 1; }
  # The password role first: the rest of the local socket is trusted.
  printf 'local all dbhost_pw scram-sha-256\nlocal all all trust\n' > "$dir/data/pg_hba.conf"
  cat >> "$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
port = $port
unix_socket_directories = '$sock'
fsync = off
synchronous_commit = off
full_page_writes = off
client_connection_check_interval = 500ms
max_connections = 60
CONF
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 start >/dev/null \
    || { cat "$dir/server.log" >&2; exit 1; }
  as_owner "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$sock" -p $port -U dbhost_test -d postgres \
    -v pw="$password" >/dev/null <<'SQL'
CREATE ROLE dbhost_pw LOGIN PASSWORD :'pw';
CREATE ROLE dbhost_noright LOGIN;
SQL
  umask 077
  echo "$sock:$port:*:dbhost_pw:$password" > "$dir/pgpass"
  cat > "$dir/server.env" <<ENV
PGHOST=$sock
PGPORT=$port
PGUSER=dbhost_test
PGDATABASE=postgres
ENV
  echo "pg_test_server: running on socket folder $sock, port $port"
}

stop_server() {
  find_bin || return 0
  as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
}

stop() {
  [ -d "$dir/data" ] && stop_server
  if [ -f "$dir/socket_dir" ]; then
    local sock; sock=$(cat "$dir/socket_dir")
    case "$sock" in "$dir"/*|/tmp/dbhost-pg.*) rm -rf "$sock" ;; esac
  fi
  rm -rf "$dir/data" "$dir/server.env" "$dir/pgpass" "$dir/socket_dir" "$dir/initdb.log" "$dir/server.log" "$dir/sock"
  echo "pg_test_server: stopped"
}

case "$action" in
  start) start ;;
  stop) stop ;;
  *) usage ;;
esac
