#!/usr/bin/env bash
# A command that must wait for a reader says so at once, and for whom.
#
# A `dbhost view` window (in tmux) reads the working directory; MAILPREP,
# an import into the directory and MAILWIPE each then wait for it. Each says
# on its status line, while it waits, that it waits, for which command and
# for which folder; closing the window lets it go on and finish.
#
#   reader_wait_test.sh DBHOST EXAMPLES_DIR
# Exit status 77: skipped (no tmux).
set -euo pipefail
dbhost=$1
examples=$2
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 77; }
out=$(mktemp -d /tmp/dbhost-reader-wait-XXXXXX)
socket="dbhost-reader-wait-$$"
trap 'tmux -L "$socket" kill-server >/dev/null 2>&1 || true; rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
host() { "$dbhost" --priv "$out/priv" "$@"; }
mkdir -p "$out/work"
host import "$examples/names.csv" "$out/work/NAMES.DB" >/dev/null 2>&1
host import "$examples/rate.csv" "$out/work/RATE.DB" --type FirstClassPresort=N --type NormalRate=N >/dev/null 2>&1
host run MAILPREP --set workdir="$out/work" --no-windows >/dev/null 2>&1 || fail "the first run failed"

# Opens a window on $1 in tmux; returns once it holds the folder's lock.
open_window() {
  tmux -L "$socket" -f /dev/null new-session -d -x 100 -y 30 -s view \
    "$dbhost --priv $out/priv view $1" || fail "tmux cannot start"
  local i
  for i in $(seq 1 500); do
    grep -q "FLOCK .* READ" /proc/locks && tmux -L "$socket" capture-pane -p -t view | grep -q "Name" && return 0
    sleep 0.01
  done
  fail "the window did not open"
}

# Runs "$@" while a window reads the folder: it must say at once that it
# waits for the window, and finish once the window is closed.
wait_for_window() {
  open_window ":WORK:MAIL.DB"
  # The last command's messages go first: the shell empties the file only
  # once the new command has started, and the loop below may look before.
  rm -f "$out/cmd.out" "$out/cmd.err"
  : > "$out/cmd.err"
  "$dbhost" --priv "$out/priv" "$@" > "$out/cmd.out" 2> "$out/cmd.err" &
  local cmd=$! i
  for i in $(seq 1 1000); do
    grep -q "Waiting" "$out/cmd.err" && break
    sleep 0.01
  done
  kill -0 "$cmd" 2>/dev/null || fail "$*: ended while the window was open: $(cat "$out/cmd.err")"
  # The reader is named from the kernel's lock table; on a loaded machine the
  # look-up may miss it, and the message then names "another dbhost command".
  grep -qE "Waiting up to 30 s for (dbhost --priv $out/priv view :WORK:MAIL.DB \(process [0-9]*\)|another dbhost command) to stop reading $out/work" \
    "$out/cmd.err" || fail "$*: no message within 10 s of waiting (of its 30): $(cat "$out/cmd.err")"
  tmux -L "$socket" send-keys -t view Escape
  wait "$cmd" || fail "$*: failed once the window closed: $(cat "$out/cmd.err")"
  tmux -L "$socket" kill-server >/dev/null 2>&1 || true
}

wait_for_window run MAILPREP --set workdir="$out/work" --no-windows
wait_for_window import "$examples/names.csv" "$out/work/NAMES.DB" --replace
wait_for_window run MAILWIPE
echo "reader wait: ok"
