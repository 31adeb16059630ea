#!/usr/bin/env bash
# End-to-end test of the table windows in a real terminal: runs the presort
# on a small mailing inside tmux, reads the screen, presses keys.
#
# usage: tmux_windows_test.sh DBHOST NAMES_CSV [OBJECTS_DIR]
#   DBHOST       the dbhost program
#   NAMES_CSV    the addresses (Name,Address,City,State,Zip)
#   OBJECTS_DIR  where the MAILPREP plug-in lies (default: objects beside DBHOST)
# Exit status: 0 passed, 1 failed, 77 skipped (program or plug-in not built,
# no tmux).
set -u

DBHOST=${1:?usage: tmux_windows_test.sh DBHOST NAMES_CSV [OBJECTS_DIR]}
CSV=${2:?usage: tmux_windows_test.sh DBHOST NAMES_CSV [OBJECTS_DIR]}
OBJECTS=${3:-$(dirname "$DBHOST")/objects}

skip() { echo "SKIP: $*"; exit 77; }
fail() {
  echo "FAIL: $*"
  if [ -n "${SCREEN_TEXT:-}" ]; then printf '%s\n' "--- screen ---" "$SCREEN_TEXT" "--------------"; fi
  exit 1
}

[ -x "$DBHOST" ] || skip "the dbhost program is not built ($DBHOST)"
[ -f "$OBJECTS/MAILPREP.so" ] || [ -f "$OBJECTS/mailprep.so" ] || skip "the MAILPREP plug-in is not built ($OBJECTS)"
command -v tmux >/dev/null || skip "tmux is not installed"
[ -f "$CSV" ] || fail "no sample mailing at $CSV"

TMP=$(mktemp -d)
SOCKET="dbhost-ui-test-$$"
cleanup() {
  tmux -L "$SOCKET" kill-server >/dev/null 2>&1
  rm -rf "$TMP"
}
trap cleanup EXIT

DBHOST=$(cd "$(dirname "$DBHOST")" && pwd)/$(basename "$DBHOST")
OBJECTS=$(cd "$OBJECTS" && pwd)
mkdir -p "$TMP/work" "$TMP/priv"
printf 'FirstClassPresort,NormalRate\n0.290,0.320\n' > "$TMP/rate.csv"
# Name and Address must hold the 20-character separator texts.
"$DBHOST" --priv "$TMP/priv" import --type Name=A30 --type Address=A30 "$CSV" "$TMP/work/NAMES.DB" > "$TMP/import.log" 2>&1 ||
  fail "importing the addresses: $(cat "$TMP/import.log")"
"$DBHOST" --priv "$TMP/priv" import --type FirstClassPresort=N --type NormalRate=N "$TMP/rate.csv" \
  "$TMP/work/RATE.DB" > "$TMP/import.log" 2>&1 || fail "importing the rates: $(cat "$TMP/import.log")"

# The run, in a 120x40 terminal; its exit status lands in a file.
cat > "$TMP/run.sh" <<RUN
#!/bin/sh
"$DBHOST" --priv "$TMP/priv" --objects "$OBJECTS" run MAILPREP --set workdir="$TMP/work" 2> "$TMP/stderr"
echo \$? > "$TMP/status"
RUN
chmod +x "$TMP/run.sh"
tmux -L "$SOCKET" -f /dev/null new-session -d -x 120 -y 40 -s ui "$TMP/run.sh" || fail "tmux cannot start"

capture() { SCREEN_TEXT=$(tmux -L "$SOCKET" capture-pane -p -t ui 2>/dev/null); }
line() { printf '%s\n' "$SCREEN_TEXT" | sed -n "$1p"; }

# Waits until the screen's line $1 matches the regular expression $2.
wait_for() {
  local i
  for i in $(seq 1 150); do
    capture
    if line "$1" | grep -Eq -- "$2"; then return 0; fi
    [ -f "$TMP/status" ] && fail "dbhost ended (status $(cat "$TMP/status")) before showing '$2': $(cat "$TMP/stderr")"
    sleep 0.2
  done
  fail "line $1 never matched '$2'"
}

wait_for 1 '^ MAIL\.DB  [0-9]+ records'
line 1 | grep -Eq '^ MAIL\.DB  78 records +records 1-36  window 1/5 *$' ||
  fail "the first window's title (75 pieces, 3 separators): got '$(line 1)'"
line 2 | grep -Eq '^Name *[|]Address *[|]City *[|]State *[|]Zip *[|]Zip5 *[|]Zip3 *[|]Cat *[|]Printed *$' ||
  fail "the headings of MAIL.DB: '$(line 2)'"
line 3 | grep -Eq '^[*]{20} *[|]DIRECT[*]{14} *[|]' || fail "MAIL.DB starts with a Direct separator: '$(line 3)'"
# The run's last line: the one address without a ZIP.
line 40 | grep -Eq '^1 piece has no usable ZIP \(Residual\): dbhost export :WORK:NOZIP\.DB lists them *$' ||
  fail "the status line: '$(line 40)'"
line 39 | grep -q 'q/Esc close' || fail "the key help: '$(line 39)'"

tmux -L "$SOCKET" send-keys -t ui End
wait_for 38 '^[^|]+[|]'
wait_for 1 'records 43-78  window 1/5'

tmux -L "$SOCKET" send-keys -t ui Tab
wait_for 1 '^ ZIPCOUNT\.DB  1 records'
line 2 | grep -Eq '^Zip5 *[|] *Quantity *$' || fail "the headings of ZIPCOUNT.DB: '$(line 2)'"
tmux -L "$SOCKET" send-keys -t ui Tab Tab Tab
wait_for 1 '^ SUMPOSTG\.DB  1 records .*window 5/5'
line 2 | grep -Eq '^ *PiecesToMail *[|] *TotalPostage *$' || fail "the headings of SUMPOSTG.DB: '$(line 2)'"
line 3 | grep -Eq '^ *75 *[|]' || fail "SUMPOSTG.DB counts the 75 pieces: '$(line 3)'"
tmux -L "$SOCKET" send-keys -t ui BTab
wait_for 1 '^ CATEGORY\.DB  3 records'

tmux -L "$SOCKET" send-keys -t ui Q
for i in $(seq 1 50); do
  [ -f "$TMP/status" ] && break
  sleep 0.2
done
[ -f "$TMP/status" ] || { capture; fail "Q did not end the host"; }
[ "$(cat "$TMP/status")" = 0 ] || fail "dbhost exited with status $(cat "$TMP/status"): $(cat "$TMP/stderr")"
echo "PASS"
