#!/usr/bin/env bash
# The presort, an import and a report print on a disk that fills up.
#
# A small tmpfs holds the working and private directories. A filler file
# takes all but a little of its room, for several amounts of room left. Each
# command that does not fit must fail with an error naming what it could not
# write, exit non-zero and leave the inputs byte for byte as they were and
# every table file sound. Once the filler is gone, the same command gives the
# results of a run on a roomy disk.
#
# Needs root (mount); exits 77 (skipped) when it cannot mount.
#
#   disk_full_test.sh DBHOST EXAMPLES_DIR
set -euo pipefail
dbhost=$1
examples=$2
[ "$(id -u)" = 0 ] || { echo "skipped: mounting a tmpfs needs root"; exit 77; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is needed"; exit 1; }
out=$(mktemp -d /tmp/dbhost-diskfull-XXXXXX)
disk=$out/disk
mkdir -p "$disk"
if ! mount -t tmpfs -o size=8m tmpfs "$disk" 2>/dev/null; then
  rmdir "$disk"; rm -rf "$out"; echo "skipped: cannot mount a tmpfs"; exit 77
fi
cleanup() { umount "$disk" 2>/dev/null || umount -l "$disk" 2>/dev/null || true; rm -rf "$out"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
results="MAIL ZIPCOUNT 3DGTZIP CATEGORY SUMPOSTG CAT2 CAT3"
work=$disk/work
priv=$disk/priv
host() { "$dbhost" --priv "$priv" "$@"; }
free_bytes() { echo $(( $(stat -f -c '%a * %S' "$disk") )); }
# Leaves about $1 bytes free on the disk, by the filler file.
leave_free() {
  rm -f "$disk/filler"
  local room
  room=$(( $(free_bytes) - $1 ))
  [ "$room" -gt 0 ] && head -c "$room" /dev/zero > "$disk/filler" 2>/dev/null || true
}
make_room() { rm -f "$disk/filler"; }
# Every table file sound; the inputs unchanged.
check_intact() {
  local f verdict
  for f in "$work"/*.DB "$priv"/*.DB; do
    [ -e "$f" ] || continue
    verdict=$(sqlite3 "$f" 'pragma integrity_check' 2>&1) || true
    [ "$verdict" = ok ] || fail "$1: $f fails the integrity check: $verdict"
    host info "$f" >/dev/null 2>&1 || fail "$1: dbhost info $f fails"
  done
  cmp -s "$out/NAMES.DB" "$work/NAMES.DB" || fail "$1: NAMES.DB changed"
  cmp -s "$out/RATE.DB" "$work/RATE.DB" || fail "$1: RATE.DB changed"
}
# A failure must say what could not be written and why.
check_message() {  # $1 what, $2 stderr file, $3 pattern naming the target
  grep -Eq "$3" "$2" || fail "$1: the error names nothing written: $(cat "$2")"
  grep -Eqi "full|space" "$2" || fail "$1: the error does not say the disk is full: $(cat "$2")"
}

# The reference, on a roomy disk.
mkdir -p "$out/ref/work" "$out/ref/priv" "$out/ref/out"
awk -F, -v pieces=6000 -f "$(dirname "$0")/../crash/make_mailing.awk" "$examples/names.csv" > "$out/names.csv"
ref() { "$dbhost" --priv "$out/ref/priv" "$@"; }
ref import "$out/names.csv" "$out/ref/work/NAMES.DB" >/dev/null 2>&1
ref import "$examples/rate.csv" "$out/ref/work/RATE.DB" --type FirstClassPresort=N --type NormalRate=N >/dev/null 2>&1
ref run MAILPREP --set workdir="$out/ref/work" --no-windows >/dev/null 2>&1
for t in $results; do ref export ":WORK:$t.DB" "$out/ref/out/$t.csv" >/dev/null 2>&1; done
ref print MAILSUMM -o - > "$out/ref/summary.txt" 2>/dev/null
names_size=$(stat -c %s "$out/ref/work/NAMES.DB")

mkdir -p "$work" "$priv"
cp "$out/ref/work/NAMES.DB" "$out/ref/work/RATE.DB" "$work/"
cp "$out/ref/work/NAMES.DB" "$out/ref/work/RATE.DB" "$out/"
host alias WORK "$work" >/dev/null 2>&1 || true

compare_results() {
  local t
  for t in $results; do
    host export ":WORK:$t.DB" "$out/got.csv" >/dev/null 2>&1 || fail "$1: cannot export $t.DB"
    cmp -s "$out/ref/out/$t.csv" "$out/got.csv" || fail "$1: $t.DB differs from a run on a roomy disk"
  done
}

# The presort, with less room each time than it needs; the lowest must fail.
failures=0
for room in $((names_size * 6)) $((names_size * 4)) $((names_size * 3)) $((names_size * 2)) $((names_size)) $((names_size / 2)) 16384 0; do
  what="presort with $room bytes free"
  leave_free "$room"
  if host run MAILPREP --set workdir="$work" --no-windows > "$out/run.out" 2> "$out/run.err"; then
    make_room
    compare_results "$what (it fitted)"
  else
    failures=$((failures + 1))
    echo "$what: $(grep 'error' "$out/run.err" | head -n 1)"
    check_message "$what" "$out/run.err" "[A-Z0-9]+\.DB|$disk/"
    check_intact "$what"
    make_room
    host run MAILPREP --set workdir="$work" --no-windows >/dev/null 2> "$out/rerun.err" ||
      fail "$what: the re-run with room failed: $(cat "$out/rerun.err")"
    compare_results "$what, re-run with room"
  fi
  check_intact "$what"
done
[ "$failures" -gt 0 ] || fail "the presort never ran out of room: the disk is too big for the test"

# An import of a new table and an import that replaces one.
for target in "$work/NEW.DB" "$work/NAMES.DB"; do
  what="import into $(basename "$target")"
  args=()
  [ "$(basename "$target")" = NAMES.DB ] && args=(--replace)
  leave_free 16384
  if host import "$out/names.csv" "$target" "${args[@]}" > /dev/null 2> "$out/import.err"; then
    fail "$what succeeded on a full disk"
  fi
  check_message "$what" "$out/import.err" "$(basename "$target")"
  check_intact "$what"
  [ "$(basename "$target")" = NAMES.DB ] || [ ! -e "$target" ] || fail "$what: a failed import left $target"
  ls -a "$work" | grep -q partial && fail "$what: a failed import left a partial file: $(ls -a "$work")"
  make_room
  host import "$out/names.csv" "$work/COPY.DB" > /dev/null 2>&1 || fail "$what: the import with room failed"
  host export "$work/COPY.DB" "$out/copy.csv" >/dev/null 2>&1
  host export "$work/NAMES.DB" "$out/names_now.csv" >/dev/null 2>&1
  cmp -s "$out/copy.csv" "$out/names_now.csv" || fail "$what: the import with room gave other records"
  rm -f "$work/COPY.DB"
done

# The report, written to the full disk.
leave_free 0
if host print MAILSUMM -o "$disk/summary.pdf" > /dev/null 2> "$out/print.err"; then
  fail "print succeeded on a full disk"
fi
check_message "print" "$out/print.err" 'summary\.pdf'
[ ! -s "$disk/summary.pdf" ] || fail "print on a full disk left a part of $disk/summary.pdf"
check_intact "print"
make_room
host print MAILSUMM -o "$disk/summary.pdf" > /dev/null 2>&1 || fail "print with room failed"
[ -s "$disk/summary.pdf" ] || fail "print with room wrote nothing"
host print MAILSUMM -o - > "$out/summary.txt" 2>/dev/null
cmp -s "$out/ref/summary.txt" "$out/summary.txt" || fail "the summary differs from the roomy disk's"
# A print over that file with room for only part of it keeps the old one.
cp "$disk/summary.pdf" "$out/summary.pdf"
for room in 4096 16384; do
  leave_free "$room"
  if host print MAILSUMM -o "$disk/summary.pdf" > /dev/null 2> "$out/print.err"; then
    fail "print over the old summary succeeded with $room bytes free"
  fi
  check_message "print over the old summary" "$out/print.err" 'summary\.pdf'
  cmp -s "$out/summary.pdf" "$disk/summary.pdf" || fail "a failed print with $room bytes free changed the old summary"
  ls -a "$disk" | grep -q '\.tmp$' && fail "a failed print left a temporary: $(ls -a "$disk")"
done
make_room
echo "disk full: ok ($failures of 8 presort runs ran out of room, each recovered)"
