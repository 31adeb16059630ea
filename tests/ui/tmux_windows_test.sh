#!/usr/bin/env bash
# End-to-end test of the table windows in a real terminal: runs the presort
# on a small mailing inside tmux under the common terminal types, reads the
# screen, presses keys; then views a table with a two-line address.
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
  echo "FAIL (TERM=${TERM_TYPE:-}): $*"
  if [ -n "${SCREEN_TEXT:-}" ]; then printf '%s\n' "--- screen ---" "$SCREEN_TEXT" "--------------"; fi
  exit 1
}

[ -x "$DBHOST" ] || skip "the dbhost program is not built ($DBHOST)"
[ -f "$OBJECTS/MAILPREP.so" ] || [ -f "$OBJECTS/mailprep.so" ] || skip "the MAILPREP plug-in is not built ($OBJECTS)"
command -v tmux >/dev/null || skip "tmux is not installed"
[ -f "$CSV" ] || fail "no sample mailing at $CSV"

TMP=$(mktemp -d)
# Each start gets a tmux server of its own: a new session on a server that
# is still going down after kill-server fails ("server exited unexpectedly").
STARTS=0
SOCKET="dbhost-ui-test-$$-0"
cleanup() {
  local n
  for n in $(seq 0 "$STARTS"); do
    tmux -L "dbhost-ui-test-$$-$n" kill-server >/dev/null 2>&1
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/dbhost-ui-test-$$-$n"
  done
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
WORK=$(cd "$TMP/work" && pwd -P)

capture() { SCREEN_TEXT=$(tmux -L "$SOCKET" capture-pane -p -J -t ui 2>/dev/null); }
line() { printf '%s\n' "$SCREEN_TEXT" | sed -n "$1p"; }
keys() { tmux -L "$SOCKET" send-keys -t ui "$@"; }

# Starts `dbhost ARGS...` in a 120x40 terminal of type $TERM_TYPE; its exit
# status lands in a file, and the pane stays to be read after it ends.
start() {
  rm -f "$TMP/status"
  tmux -L "$SOCKET" kill-server >/dev/null 2>&1
  STARTS=$((STARTS + 1))
  SOCKET="dbhost-ui-test-$$-$STARTS"
  {
    printf '#!/bin/sh\nTERM=%s "%s" --priv "%s" --objects "%s"' "$TERM_TYPE" "$DBHOST" "$TMP/priv" "$OBJECTS"
    printf ' "%s"' "$@"
    printf ' 2> "%s"\necho $? > "%s"\nsleep 30\n' "$TMP/stderr" "$TMP/status"
  } > "$TMP/run.sh"
  chmod +x "$TMP/run.sh"
  tmux -L "$SOCKET" -f /dev/null new-session -d -x 120 -y 40 -s ui "$TMP/run.sh" || fail "tmux cannot start"
}

# Captures until two captures a moment apart agree: tmux may show a screen
# the program is still drawing, slowly so under a sanitizer.
settle() {
  local i previous
  for i in $(seq 1 50); do
    previous=$SCREEN_TEXT
    sleep 0.1
    capture
    [ "$SCREEN_TEXT" = "$previous" ] && return 0
  done
}

# Waits until the screen's line $1 matches the regular expression $2 and the
# screen is drawn whole.
wait_for() {
  local i
  for i in $(seq 1 150); do
    capture
    if line "$1" | grep -Eq -- "$2"; then settle; return 0; fi
    [ -f "$TMP/status" ] && fail "dbhost ended (status $(cat "$TMP/status")) before showing '$2': $(cat "$TMP/stderr")"
    sleep 0.2
  done
  fail "line $1 never matched '$2'"
}

# Waits until dbhost has ended, with status 0.
wait_end() {
  local i
  for i in $(seq 1 150); do
    [ -f "$TMP/status" ] && break
    sleep 0.2
  done
  capture
  [ -f "$TMP/status" ] || fail "$1 did not end the host"
  [ "$(cat "$TMP/status")" = 0 ] || fail "dbhost exited with status $(cat "$TMP/status"): $(cat "$TMP/stderr")"
}

for TERM_TYPE in xterm-256color screen tmux-256color; do
  start run MAILPREP --set workdir="$TMP/work"
  wait_for 1 '^ MAIL\.DB  [0-9]+ records'
  line 1 | grep -Eq '^ MAIL\.DB  78 records +records 1-36  window 1/5 *$' ||
    fail "the first window's title (75 pieces, 3 separators): got '$(line 1)'"
  HEADINGS=$(line 2)
  printf '%s\n' "$HEADINGS" | grep -Eq '^Name *[|]Address *[|]City *[|]State *[|]Zip *[|]Zip5 *[|]Zip3 *[|]Cat *[|]Printed *$' ||
    fail "the headings of MAIL.DB: '$HEADINGS'"
  line 3 | grep -Eq '^[*]{20} *[|]DIRECT[*]{14} *[|]' || fail "MAIL.DB starts with a Direct separator: '$(line 3)'"
  # The run's last line: the one address without a ZIP.
  line 40 | grep -Eq '^1 piece has no usable ZIP \(Residual\): dbhost export :WORK:NOZIP\.DB lists them *$' ||
    fail "the status line: '$(line 40)'"
  line 39 | grep -q 'q/Esc close' || fail "the key help: '$(line 39)'"

  # Paging and Home/End: the window stays, the columns keep their widths.
  keys PgDn
  wait_for 1 'records 37-72  window 1/5'
  [ "$(line 2)" = "$HEADINGS" ] || fail "the columns changed after PgDn: '$(line 2)', was '$HEADINGS'"
  keys End
  wait_for 38 '^[^|]+[|]'
  wait_for 1 'records 43-78  window 1/5'
  [ "$(line 2)" = "$HEADINGS" ] || fail "the columns changed after End: '$(line 2)', was '$HEADINGS'"
  keys Home
  wait_for 1 'records 1-36  window 1/5'
  line 3 | grep -Eq '^[*]{20} *[|]DIRECT' || fail "Home shows the first record: '$(line 3)'"
  [ "$(line 2)" = "$HEADINGS" ] || fail "the columns changed after Home: '$(line 2)', was '$HEADINGS'"
  keys PPage Down Up
  sleep 0.3
  capture
  settle
  line 1 | grep -q 'window 1/5' || fail "PgUp, Down and Up keep the window"

  keys Tab
  wait_for 1 '^ ZIPCOUNT\.DB  1 record  +record 1  window 2/5 *$'
  line 2 | grep -Eq '^Zip5 *[|] *Quantity *$' || fail "the headings of ZIPCOUNT.DB: '$(line 2)'"
  keys Tab Tab Tab
  wait_for 1 '^ SUMPOSTG\.DB  1 record  .*window 5/5'
  line 2 | grep -Eq '^ *PiecesToMail *[|] *TotalPostage *$' || fail "the headings of SUMPOSTG.DB: '$(line 2)'"
  line 3 | grep -Eq '^ *75 *[|]' || fail "SUMPOSTG.DB counts the 75 pieces: '$(line 3)'"
  keys BTab
  wait_for 1 '^ CATEGORY\.DB  3 records'
  # Esc alone closes the window, promptly.
  keys Escape
  wait_for 1 '^ SUMPOSTG\.DB  1 record  .*window 4/4'

  keys Q
  wait_end Q
  # After the windows: the mailing's closing line.
  printf '%s\n' "$SCREEN_TEXT" | grep -Fxq "Mailing presorted: 75 pieces (Direct 12, Zip 3 55, Residual 8), postage \$21.99; tables in $WORK; next: dbhost print MAILSUMM (summary), dbhost print MAILLABL (labels)" ||
    fail "no closing line after the windows"
done

# A two-line address is one line of the window, its break a mark, the
# columns in their places (Address is A23: CR LF are two characters).
TERM_TYPE=xterm-256color
printf 'Name,Address,City\r\nAnn Lee,"Floor 3\r\n4292 Willow Ct",Springfield\r\nBob Roe,1 Main St,Salem\r\n' > "$TMP/two.csv"
"$DBHOST" --priv "$TMP/priv" import "$TMP/two.csv" "$TMP/work/TWO.DB" > "$TMP/import.log" 2>&1 ||
  fail "importing a two-line address: $(cat "$TMP/import.log")"
start view "$TMP/work/TWO.DB"
wait_for 1 '^ TWO\.DB  2 records'
[ "$(line 3)" = "Ann Lee|Floor 3⏎4292 Willow Ct |Springfield" ] || fail "the two-line address: '$(line 3)'"
[ "$(line 4)" = "Bob Roe|1 Main St              |Salem" ] || fail "the record after it: '$(line 4)'"
keys q
wait_end q
echo "PASS"
