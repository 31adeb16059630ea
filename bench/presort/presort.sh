#!/usr/bin/env bash
# The presort benchmark: for each list size, generates an address list,
# imports it, runs MAILPREP, prints MAILSUMM to PDF, and runs the same
# presort as a plain SQLite script (peer.sql) on the same data. Reports the
# wall time of each step, the time of each of the seven stages of the run
# (from the status-line messages, timestamped as they arrive on stderr), the
# peak RSS of each command (/usr/bin/time -v) and the ratio dbhost/peer, as
# medians over the runs, in markdown on standard output. It also checks that
# dbhost and the peer agree on the categories, the postage and MAIL in label
# order. Beside each stage's time, the bytes it wrote (DBHOST_TRACE_IO).
#
#   bench/presort/presort.sh [--runs N] [--build DIR] [--out DIR] [--keep]
#                            [--seed S] [SIZE...]
#
# SIZE is 10k, 100k, 1M, 10M or a plain number (default: 10k 100k 1M).
# --build: the build tree with dbhost and bench/addrgen/addrgen (default:
# build). --out: where the lists and tables go (default: a new folder under
# $TMPDIR, removed at the end unless --keep). Progress goes to stderr.
# Exit status: 0, 1 on a failed step, 2 when dbhost and the peer disagree.
set -euo pipefail
export LC_ALL=C  # a "." decimal point in $EPOCHREALTIME and awk

root=$(cd "$(dirname "$0")/../.." && pwd)
peer_sql="$root/bench/presort/peer.sql"
runs=3
build="$root/build"
out=""
keep=0
seed=1
sizes=()

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit "${1:-1}"; }
die() { echo "presort.sh: $*" >&2; exit 1; }

while [ $# -gt 0 ]; do
  case "$1" in
    --runs) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
    --runs=*) runs=${1#*=}; shift ;;
    --build) [ $# -ge 2 ] || usage; build=$2; shift 2 ;;
    --build=*) build=${1#*=}; shift ;;
    --out) [ $# -ge 2 ] || usage; out=$2; shift 2 ;;
    --out=*) out=${1#*=}; shift ;;
    --seed) [ $# -ge 2 ] || usage; seed=$2; shift 2 ;;
    --seed=*) seed=${1#*=}; shift ;;
    --keep) keep=1; shift ;;
    -h|--help) usage 0 ;;
    -*) die "unknown option $1" ;;
    *) sizes+=("$1"); shift ;;
  esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(10k 100k 1M)
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || die "--runs must be a whole number of 1 or more"
[[ "$seed" =~ ^[0-9]+$ ]] || die "--seed must be a whole number"
run_word=runs
[ "$runs" != 1 ] || run_word=run

. "$root/bench/bench_common.sh"
check_sizes "10k, 100k, 1M, 10M" "${sizes[@]}"
find_build_tools
command -v sqlite3 >/dev/null || die "sqlite3 is missing (scripts/setup.sh installs it)"
make_out_dir presort

log() { echo "presort.sh: $*" >&2; }
now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# Peak RSS in kB from a /usr/bin/time -v report.
peak_kb() { awk -F': *' '/Maximum resident set size/ { print $2 }' "$1"; }
# The bytes written, in MB, from a /usr/bin/time -v report: its "File system
# outputs" are the process's write_bytes (file pages dirtied) in 512-byte
# units, the same count as the io trace's.
written_mb() { awk -F': *' '/File system outputs/ { printf "%.3f", $2 * 512 / 1e6 }' "$1"; }

# Runs a command under /usr/bin/time -v; records its wall time and peak RSS
# as metrics NAME and NAME_rss. stdout and stderr go to files in $dir.
# On failure prints the command's stderr and stops.
timed() {
  local name=$1; shift
  local t0 t1
  t0=$(now)
  if ! /usr/bin/time -v -o "$dir/$name.time" "$@" > "$dir/$name.out" 2> "$dir/$name.err"; then
    cat "$dir/$name.err" >&2
    die "step '$name' failed: $*"
  fi
  t1=$(now)
  metric "$name" "$(elapsed "$t0" "$t1")"
  metric "${name}_rss" "$(peak_kb "$dir/$name.time")"
  metric "${name}_out" "$(written_mb "$dir/$name.time")"
}

# Appends one measurement of the current run to the size's metrics file.
metric() { printf '%s\t%s\n' "$1" "$2" >> "$metrics"; }

# Copies each line of stdin to stdout with the time it arrived, then a last
# line "EOF" when the writer has closed the pipe (the command has ended).
stamp() {
  local line
  while IFS= read -r line; do printf '%s\t%s\n' "$EPOCHREALTIME" "$line"; done
  printf '%s\tEOF\n' "$EPOCHREALTIME"
}

messages=(
  "Creating Tables - Please be Patient"
  "Generating Zip Code List"
  "Marking Category 1"
  "Counting unique 3 Digit Zip Codes"
  "Marking Category 2"
  "Marking Category 3"
  "Removing Temporary Tables"
)

# The presort run, its stderr timestamped line by line. Records the wall
# time, peak RSS, the start-up time (to the first message) and each stage's
# time (from its message to the next one; the last to the end of the run).
run_mailprep() {
  local t0 status
  t0=$(now)
  set +e
  DBHOST_TRACE_IO=1 /usr/bin/time -v -o "$dir/run.time" \
    "$dbhost" --priv "$dir/priv" run MAILPREP --set workdir="$dir/work" --no-windows \
    2>&1 > "$dir/run.out" | stamp > "$dir/run.stamps"
  status=${PIPESTATUS[0]}
  set -e
  if [ "$status" != 0 ]; then
    cut -f2- "$dir/run.stamps" >&2
    die "MAILPREP failed (exit $status)"
  fi
  local end
  end=$(awk -F'\t' '$2 == "EOF" { print $1 }' "$dir/run.stamps")
  metric run "$(elapsed "$t0" "$end")"
  metric run_rss "$(peak_kb "$dir/run.time")"
  metric run_out "$(written_mb "$dir/run.time")"
  local k starts=()
  for k in "${!messages[@]}"; do
    starts[k]=$(awk -F'\t' -v m="${messages[k]}" '$2 == m { print $1; exit }' "$dir/run.stamps")
    [ -n "${starts[k]}" ] || { cut -f2- "$dir/run.stamps" >&2; die "MAILPREP never showed \"${messages[k]}\""; }
  done
  starts[7]=$end
  metric startup "$(elapsed "$t0" "${starts[0]}")"
  for k in 0 1 2 3 4 5 6; do metric "stage$((k + 1))" "$(elapsed "${starts[k]}" "${starts[k + 1]}")"; done
  # The bytes each stage wrote: the process's write_bytes (file pages
  # dirtied, /proc/self/io), cancelled_write_bytes (pages dropped unwritten),
  # their difference (net: what is left to reach the disk) and wchar (bytes
  # handed to write calls) on the io line just before each message, and on
  # the last one, at the end of the session.
  local field counter metric_name
  for field in write_bytes cancelled net wchar; do
    case $field in
      write_bytes) metric_name=written ;;
      wchar) metric_name=handed ;;
      *) metric_name=$field ;;
    esac
    local counter=()
    for k in "${!messages[@]}"; do
      counter[k]=$(io_field "$dir/run.stamps" "\"${messages[k]}\"" "$field")
    done
    counter[7]=$(io_field "$dir/run.stamps" "(end)" "$field")
    [ -n "${counter[7]}" ] || return 0
    for k in 0 1 2 3 4 5 6; do
      metric "stage$((k + 1))_$metric_name" "$(awk -v a="${counter[k]}" -v b="${counter[k + 1]}" 'BEGIN { printf "%.3f", b - a }')"
    done
    metric "run_$metric_name" "${counter[7]}"
  done
}

# The counter FIELD (write_bytes, cancelled, wchar, rchar; in MB) of the
# first "dbhost: io" line of stamps file FILE that names WHAT (a message in
# quotes, or "(end)"); empty when there is none (a build without the trace).
io_field() {
  awk -F'\t' -v what="$2" -v field="$3" '
    index($2, "dbhost: io ") == 1 && index($2, " " what ": ") > 0 {
      n = split(substr($2, index($2, " " what ": ") + length(what) + 3), part, " ")
      for (i = 1; i < n; i++) if (part[i] == field) { print part[i + 1]; exit }
    }' "$1"
}

# The peer: import with the sqlite3 shell, then peer.sql; stage times from
# its _bench_stage table.
run_peer() {
  local db="$dir/peer.db"
  rm -f "$db"
  timed peer_import sqlite3 "$db" ".mode csv" ".import $names NAMES" ".import $rate RATE"
  timed peer_run sh -c 'exec sqlite3 "$1" < "$2"' peer "$db" "$peer_sql"
  local k
  for k in 1 2 3 4 5 6 7; do
    metric "peer_stage$k" "$(sqlite3 "$db" \
      "SELECT printf('%.3f', ((SELECT at FROM _bench_stage WHERE stage = $((k + 1))) - at) * 86400.0)
       FROM _bench_stage WHERE stage = $k")"
  done
}

# dbhost and the peer agree on CATEGORY (Cat, Quantity, Postage in
# ten-thousandths), SUMPOSTG, the number of records of MAIL and the records of
# MAIL in label order (pieces and separators, compared by checksum).
label_fields="Name, Address, City, State, Zip, Zip5, Zip3, Cat"
check_agreement() {
  local a b
  a=$(sqlite3 "$dir/work/CATEGORY.DB" "SELECT Cat, CAST(Quantity AS INTEGER), Postage FROM records ORDER BY Cat" \
      && sqlite3 "$dir/work/SUMPOSTG.DB" "SELECT CAST(PiecesToMail AS INTEGER), TotalPostage FROM records" \
      && sqlite3 "$dir/work/MAIL.DB" "SELECT count(*) FROM records" \
      && sqlite3 "$dir/work/MAIL.DB" "SELECT $label_fields FROM records ORDER BY _pos" | md5sum)
  b=$(sqlite3 "$dir/peer.db" "SELECT Cat, CAST(Quantity AS INTEGER), Postage FROM CATEGORY ORDER BY Cat;
                              SELECT CAST(PiecesToMail AS INTEGER), TotalPostage FROM SUMPOSTG;
                              SELECT count(*) FROM MAIL" \
      && sqlite3 "$dir/peer.db" "SELECT $label_fields FROM MAIL ORDER BY rowid" | md5sum)
  if [ "$a" = "$b" ]; then
    metric agree 1
  else
    log "dbhost and the peer disagree at $pieces pieces (run $run):"
    diff <(echo "$a") <(echo "$b") | sed 's/^/  /' >&2 || true
    metric agree 0
  fi
}

# The median of the values of metric NAME in metrics file FILE ("" if none).
median() {
  awk -F'\t' -v m="$2" '$1 == m { print $2 }' "$1" | sort -g | awk '
    { v[NR] = $1 }
    END {
      if (NR == 0) exit
      if (NR % 2) printf "%s", v[(NR + 1) / 2]
      else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2
    }'
}
# Formats seconds, megabytes of a kB value, a ratio.
sec() { [ -n "$1" ] && awk -v x="$1" 'BEGIN { printf "%.3f", x }'; }
mb() { [ -n "$1" ] && awk -v x="$1" 'BEGIN { printf "%.0f", x / 1024 }'; }
ratio() { [ -n "$1" ] && [ -n "$2" ] && awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "-" }'; }
# The sum of the medians of several metrics.
sum_medians() {
  local file=$1 total=0 m v; shift
  for m in "$@"; do v=$(median "$file" "$m"); total=$(awk -v a="$total" -v b="${v:-0}" 'BEGIN { print a + b }'); done
  echo "$total"
}

disagreed=0
summary=()
details=()

for size in "${sizes[@]}"; do
  pieces=$(pieces_of "$size")
  base="$out/$pieces"
  mkdir -p "$base"
  metrics="$base/metrics.tsv"
  : > "$metrics"
  names="$base/names.csv"
  rate="$base/rate.csv"
  printf 'FirstClassPresort,NormalRate\n0.290,0.320\n' > "$rate"

  log "$size: generating $pieces addresses"
  dir=$base
  timed generate sh -c 'exec "$1" --count "$2" --seed "$3" > "$4"' addrgen "$addrgen" "$pieces" "$seed" "$names"

  for run in $(seq 1 "$runs"); do
    dir="$base/run$run"
    rm -rf "$dir"
    mkdir -p "$dir/work" "$dir/priv"
    log "$size: run $run of $runs: import"
    timed import "$dbhost" --priv "$dir/priv" import "$names" "$dir/work/NAMES.DB"
    timed import_rate "$dbhost" --priv "$dir/priv" import "$rate" "$dir/work/RATE.DB" \
      --type FirstClassPresort=N --type NormalRate=N
    log "$size: run $run of $runs: MAILPREP"
    run_mailprep
    log "$size: run $run of $runs: MAILSUMM"
    timed print "$dbhost" --priv "$dir/priv" print MAILSUMM -o "$dir/MAILSUMM.pdf"
    [ -s "$dir/MAILSUMM.pdf" ] || die "print MAILSUMM wrote no PDF"
    log "$size: run $run of $runs: peer"
    run_peer
    check_agreement
    # Keep the disk small: only the last run's tables stay.
    [ "$run" = "$runs" ] || rm -rf "$dir"
  done

  m() { median "$metrics" "$1"; }
  agree_all=$(awk -F'\t' '$1 == "agree" && $2 != 1 { bad = 1 } END { print bad ? "no" : "yes" }' "$metrics")
  [ "$agree_all" = yes ] || disagreed=1

  table="### $size pieces ($pieces addresses, seed $seed, median of $runs $run_word)"$'\n\n'
  table+="| Step | dbhost (s) | peer (s) | dbhost/peer | dbhost written (MB) | cancelled (MB) | net (MB) | dbhost handed to write (MB) | dbhost peak RSS (MB) | peer peak RSS (MB) |"$'\n'
  table+="|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"$'\n'
  table+="| generate the list (addrgen) | $(sec "$(m generate)") | | | | | | | $(mb "$(m generate_rss)") | |"$'\n'
  table+="| import NAMES | $(sec "$(m import)") | $(sec "$(m peer_import)") | $(ratio "$(m import)" "$(m peer_import)") | $(m import_out) | | | | $(mb "$(m import_rss)") | $(mb "$(m peer_import_rss)") |"$'\n'
  table+="| import RATE | $(sec "$(m import_rate)") | | | | | | | | |"$'\n'
  table+="| run MAILPREP: start-up to the first message | $(sec "$(m startup)") | | | | | | | | |"$'\n'
  for k in 1 2 3 4 5 6 7; do
    label="${messages[k - 1]}"
    case $k in
      6) label+=" (and categories, postage, ZIP lists)" ;;
      7) label+=" (and sort, separators, window list)" ;;
    esac
    table+="| stage $k: $label | $(sec "$(m "stage$k")") | $(sec "$(m "peer_stage$k")") | $(ratio "$(m "stage$k")" "$(m "peer_stage$k")") | $(m "stage${k}_written") | $(m "stage${k}_cancelled") | $(m "stage${k}_net") | $(m "stage${k}_handed") | | |"$'\n'
  done
  table+="| **run MAILPREP, whole command** | **$(sec "$(m run)")** | **$(sec "$(m peer_run)")** | **$(ratio "$(m run)" "$(m peer_run)")** | $(m run_written) | $(m run_cancelled) | $(m run_net) | $(m run_handed) | $(mb "$(m run_rss)") | $(mb "$(m peer_run_rss)") |"$'\n'
  table+="| print MAILSUMM to PDF | $(sec "$(m print)") | | | $(m print_out) | | | | $(mb "$(m print_rss)") | |"$'\n'
  table+=$'\n'"dbhost written: the bytes of file pages the process dirtied (write_bytes of /proc/self/io), per stage from the io trace (DBHOST_TRACE_IO), for the import and the print from getrusage. Cancelled: the pages dropped unwritten (cancelled_write_bytes: files removed or replaced before they reached the disk); net: written less cancelled, what is left for the disk. The peer's script dirtied $(m peer_run_out) MB. Handed to write: the bytes of MAILPREP's write calls (wchar), which is what reaches the disk but for the dropped files: write_bytes counts a whole page-cache folio for each write into it, and a file written in large pieces is held in large folios, so a change in place of 16 KiB pages here and there counts many times the bytes it writes (bench/presort/README.md)."$'\n'
  mix=$(sqlite3 "$dir/peer.db" "SELECT group_concat(printf('%s: %d (%.1f%%)', Cat, Quantity,
           100.0 * Quantity / (SELECT sum(Quantity) FROM CATEGORY)), ', ') FROM (SELECT * FROM CATEGORY ORDER BY Cat)")
  groups=$(sqlite3 "$dir/peer.db" "SELECT (SELECT count(*) FROM ZIPCOUNT WHERE Zip5 IS NOT NULL) || ' Direct groups, '
           || (SELECT count(*) FROM \"3DGTZIP\" WHERE Quantity >= 50) || ' Zip 3 groups'")
  table+=$'\n'"Pieces per category: $mix; $groups."$'\n'
  table+=$'\n'"dbhost and the peer agree on CATEGORY, SUMPOSTG and MAIL in label order: $agree_all."$'\n'
  details+=("$table")

  dbhost_total=$(sum_medians "$metrics" import import_rate run)
  peer_total=$(sum_medians "$metrics" peer_import peer_run)
  summary+=("| $size | $(sec "$(m generate)") | $(sec "$(m import)") | $(sec "$(m run)") | $(sec "$(m print)") | $(sec "$(m peer_import)") | $(sec "$(m peer_run)") | $(ratio "$(m run)" "$(m peer_run)") | $(ratio "$dbhost_total" "$peer_total") | $(mb "$(m run_rss)") | $(m run_written) | $(m peer_run_out) | $agree_all |")
done

{
  echo "## Presort benchmark"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, $(sqlite3 --version | cut -d' ' -f1) sqlite3 shell for the peer;"
  echo "times are wall seconds, medians of $runs $run_word; RSS is the peak resident set of the command."
  echo
  echo "| Pieces | generate (s) | import (s) | run MAILPREP (s) | print MAILSUMM (s) | peer import (s) | peer presort (s) | run / peer | import+run / peer | run peak RSS (MB) | run written (MB) | peer presort written (MB) | agree |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
  printf '%s\n' "${summary[@]}"
  echo
  printf '%s\n' "${details[@]}"
} | tee "$out/report.md"
[ "$keep" = 0 ] || log "lists, tables and report kept in $out"

[ "$disagreed" = 0 ] || { log "dbhost and the peer disagree: see above"; exit 2; }
