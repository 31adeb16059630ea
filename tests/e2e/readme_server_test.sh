#!/usr/bin/env bash
# The README's walk-through of a mailing shared through a server, run line
# for line as a new user would: its own throw-away server, the sample list
# presorted there and in a folder, the two mailings compared. The lines are
# read from the README itself, so the README cannot drift from what works.
#   readme_server_test.sh DBHOST SOURCE_DIR
set -euo pipefail
dbhost_program=$1
source_dir=$2
out=$(mktemp -d /tmp/dbhost-readme-server-XXXXXX)
server=$out/pgtry
cleanup() {
  bash "$source_dir/scripts/pg_test_server.sh" stop "$server" > /dev/null 2>&1 || true
  rm -rf "$out"
}
trap cleanup EXIT

# The indented lines between the walk-through's two markers, the server's
# folder moved under this test's own.
awk '/<!-- server walkthrough/ { on = 1; next } /<!-- end of server walkthrough/ { on = 0 } on && /^    / { print substr($0, 5) }' \
  "$source_dir/README.md" | sed "s#/tmp/pgtry#$server#g" > "$out/walkthrough.sh"
[ -s "$out/walkthrough.sh" ] || { echo "the README has no server walk-through between its markers"; exit 1; }
grep -q "pg_test_server.sh start" "$out/walkthrough.sh" || { echo "the walk-through starts no server"; exit 1; }

mkdir "$out/here"
ln -s "$source_dir/examples" "$out/here/examples"
ln -s "$source_dir/scripts" "$out/here/scripts"
cd "$out/here"
status=0
DBHOST_PROGRAM=$dbhost_program DBHOST_PRIV=$out/priv WALKTHROUGH=$out/walkthrough.sh bash -euo pipefail -c '
  dbhost() { "$DBHOST_PROGRAM" "$@"; }
  . "$WALKTHROUGH"' > "$out/log" 2>&1 || status=$?
if [ "$status" = 77 ] || grep -q "no PostgreSQL server programs" "$out/log"; then
  echo "skipped: no PostgreSQL server programs (scripts/setup.sh installs them)"; exit 77
fi
[ "$status" = 0 ] || { echo "the walk-through failed (status $status):"; cat "$out/log"; exit 1; }
for t in MAIL ZIPCOUNT 3DGTZIP CATEGORY SUMPOSTG NOZIP; do
  grep -qx "$t.DB: the same" "$out/log" || { echo "$t.DB was not found the same:"; cat "$out/log"; exit 1; }
done
for f in server-summary.pdf server-labels.pdf; do
  [ -s "$f" ] || { echo "the walk-through printed no $f"; exit 1; }
done
echo "the README's server walk-through gives the folder's mailing"
