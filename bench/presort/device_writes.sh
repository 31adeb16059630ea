#!/usr/bin/env bash
# What one presort run sends to the disk device: the sectors written
# (/sys/class/block/DEV/stat, field 7) from a `sync` before the run to a
# `sync` after it, so that what the run left in the page cache is counted
# too; then the same span with no run, for what the machine's other writers
# sent meanwhile. Each round runs the builds in turn on fresh copies of the
# inputs, then the idle span; medians over the rounds, MB of 10^6 bytes.
#
#   bench/presort/device_writes.sh [--runs N] [--seed S] BUILD... SIZE
#
# SIZE is 10k, 100k, 1M or a plain number. Runs: 5.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
runs=5
seed=1
die() { echo "device_writes.sh: $*" >&2; exit 1; }
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    -*) die "unknown option $1" ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] || die "usage: device_writes.sh [--runs N] [--seed S] BUILD... SIZE"
size=${*: -1}
builds=("${@:1:$#-1}")
case $size in
  10k) pieces=10000 ;; 100k) pieces=100000 ;; 1M) pieces=1000000 ;; *) pieces=$size ;;
esac

out=$(mktemp -d "${TMPDIR:-/tmp}/device-writes.XXXXXX")
trap 'rm -rf "$out"' EXIT
device=$(basename "$(findmnt -no SOURCE --target "$out")")
stat_file=/sys/class/block/$device/stat
[ -r "$stat_file" ] || die "no block statistics for $device ($stat_file)"
sectors() { awk '{ print $7 }' "$stat_file"; }
now() { date +%s.%N; }

"${builds[0]}/bench/addrgen/addrgen" --count "$pieces" --seed "$seed" > "$out/names.csv"
printf 'FirstClassPresort,NormalRate\n0.29,0.32\n' > "$out/rate.csv"
mkdir -p "$out/input"
"${builds[0]}/dbhost" --priv "$out/priv" import "$out/names.csv" "$out/input/NAMES.DB" > /dev/null
"${builds[0]}/dbhost" --priv "$out/priv" import "$out/rate.csv" "$out/input/RATE.DB" \
  --type FirstClassPresort=N --type NormalRate=N > /dev/null

# One span: COMMAND between two syncs; prints "MB seconds", or "failed".
span() {
  sync
  local s0 t0 s1 t1
  s0=$(sectors)
  t0=$(now)
  if ! "$@" > "$out/span.log" 2>&1; then
    echo failed
    return
  fi
  t1=$(now)
  sync
  s1=$(sectors)
  awk -v a="$s0" -v b="$s1" -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.1f %.3f\n", (b - a) * 512 / 1e6, t1 - t0 }'
}

# Fresh copies of the inputs in DIR/work (made before a span, not in it).
prepare() {
  local dir=$1
  rm -rf "$dir"
  mkdir -p "$dir/work"
  cp "$out/input/NAMES.DB" "$out/input/RATE.DB" "$dir/work/"
}

results="$out/results"
: > "$results"
for ((round = 1; round <= runs; round++)); do
  longest=0
  for i in "${!builds[@]}"; do
    prepare "$out/run$i"
    read -r mb seconds < <(span "${builds[i]}/dbhost" --priv "$out/run$i/priv" run MAILPREP \
      --set workdir="$out/run$i/work" --no-windows)
    [ "$mb" != failed ] || { cat "$out/span.log" >&2; die "MAILPREP of ${builds[i]} failed"; }
    printf 'build%s\t%s\n' "$i" "$mb" >> "$results"
    longest=$(awk -v a="$longest" -v b="$seconds" 'BEGIN { print (b > a) ? b : a }')
    rm -rf "$out/run$i"
  done
  read -r mb _ < <(span sleep "$longest")
  printf 'idle\t%s\n' "$mb" >> "$results"
done

median() {
  awk -F'\t' -v k="$1" '$1 == k { print $2 }' "$results" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
echo "| $size pieces, $runs rounds, device $device | MB written (median) | all rounds |"
echo "|---|---:|---|"
for i in "${!builds[@]}"; do
  echo "| ${builds[i]} | $(median "build$i") | $(awk -F'\t' -v k="build$i" '$1 == k { printf "%s ", $2 }' "$results")|"
done
echo "| nothing (the span of the longest run) | $(median idle) | $(awk -F'\t' '$1 == "idle" { printf "%s ", $2 }' "$results")|"
