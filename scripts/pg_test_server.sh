#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests of the server store.
#
#   pg_test_server.sh start DIR   makes a cluster in DIR and starts it
#   pg_test_server.sh stop DIR    stops it and removes DIR's contents
#   pg_test_server.sh halt DIR    stops it at once, as a crash would
#                                 (pg_ctl stop -m immediate), keeping it
#   pg_test_server.sh resume DIR  starts a halted one again, which recovers
#
# The server listens on a socket folder of its own only (no TCP), so it never
# meets a server already running on the machine. Roles:
#   dbhost_test      superuser, no password (trust on the socket)
#   dbhost_pw        needs its password (scram-sha-256); the password is made
#                    at random and written to DIR/pgpass, for tests to point
#                    PGPASSFILE at
#   dbhost_noright   may log in, owns nothing and holds no rights
# The cluster lives in DIR, or under /tmp when the postgres user cannot
# reach DIR. On success `start` writes DIR/server.env (PGHOST, PGPORT, PGUSER,
# PGDATABASE as shell assignments) and prints the socket folder and port.
# Exit status 77 when the server's programs are not installed.
set -euo pipefail

usage() { echo "usage: $0 start|stop|halt|resume DIR" >&2; exit 2; }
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

# Where the cluster and its socket live: DIR itself, unless the postgres
# user cannot reach DIR (a build tree under /root) or DIR is so deep that a
# socket's path (about 100 bytes at most) would not fit; then a folder under
# /tmp, named in DIR/home so that `stop` finds and removes it.
server_home() {
  local home=$dir
  if [ ${#dir} -gt 80 ] || { [ "$(id -u)" -eq 0 ] && ! runuser -u postgres -- test -w "$dir"; }; then
    home=$(mktemp -d /tmp/dbhost-pg.XXXXXX)
  fi
  echo "$home"
}

start() {
  find_bin || { echo "pg_test_server: no PostgreSQL server programs under /usr/lib/postgresql/*/bin (scripts/setup.sh installs them)" >&2; exit 77; }
  [ -f "$dir/home" ] && stop >/dev/null
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  local home; home=$(server_home)
  echo "$home" > "$dir/home"
  local data=$home/data sock=$home/sock
  mkdir -p "$data" "$sock"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$home" "$data" "$sock"
  chmod 700 "$data"

  local password; password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  as_owner "$bin/initdb" -D "$data" -U dbhost_test --no-sync --auth-local=trust \
    --auth-host=reject -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; exit 1; }
  # The password role first: the rest of the local socket is trusted.
  printf 'local all dbhost_pw scram-sha-256\nlocal all all trust\n' > "$data/pg_hba.conf"
  cat >> "$data/postgresql.conf" <<CONF
listen_addresses = ''
port = $port
unix_socket_directories = '$sock'
fsync = off
synchronous_commit = off
full_page_writes = off
client_connection_check_interval = 500ms
max_connections = 60
CONF
  as_owner "$bin/pg_ctl" -D "$data" -l "$home/server.log" -w -t 30 start >/dev/null \
    || { cat "$home/server.log" >&2; exit 1; }
  # The password goes in on standard input, never on a command line.
  { printf '\\set pw %s\n' "$password"
    echo "CREATE ROLE dbhost_pw LOGIN PASSWORD :'pw';"
    echo "CREATE ROLE dbhost_noright LOGIN;"
  } | as_owner "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$sock" -p $port -U dbhost_test -d postgres >/dev/null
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

stop() {
  if [ -f "$dir/home" ]; then
    local home; home=$(cat "$dir/home")
    if [ -d "$home/data" ] && find_bin; then
      as_owner "$bin/pg_ctl" -D "$home/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    case "$home" in "$dir"|/tmp/dbhost-pg.*) rm -rf "$home/data" "$home/sock" "$home/server.log" ;; esac
    [ "$home" = "$dir" ] || rmdir "$home" 2>/dev/null || true
  fi
  rm -f "$dir/home" "$dir/server.env" "$dir/pgpass" "$dir/initdb.log"
  echo "pg_test_server: stopped"
}

# The cluster `start` made, in $home, for halt and resume.
started_home() {
  [ -f "$dir/home" ] && find_bin || { echo "pg_test_server: no server started in $dir" >&2; exit 1; }
  home=$(cat "$dir/home")
}

halt() {
  started_home
  as_owner "$bin/pg_ctl" -D "$home/data" -m immediate -w stop >/dev/null
}

resume() {
  started_home
  as_owner "$bin/pg_ctl" -D "$home/data" -l "$home/server.log" -w -t 30 start >/dev/null \
    || { cat "$home/server.log" >&2; exit 1; }
}

case "$action" in
  start) start ;;
  stop) stop ;;
  halt) halt ;;
  resume) resume ;;
  *) usage ;;
esac
