#!/usr/bin/env bash
# Prints how many compiles (or tests) to run at once: one per processor, and
# no more than the memory available holds at about 512 MB each (the largest
# compile, presort/mailprep.cc, peaks near 240 MB; a sanitizer build takes
# about twice that), at least one. `cmake --build -j` with no number starts
# every compile at once and can run the machine out of memory.
#
#   cmake --build build -j "$(bash scripts/jobs.sh)"
set -euo pipefail
cores=$(nproc 2>/dev/null || echo 1)
available_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || true)
jobs=$cores
if [ -n "${available_kb:-}" ]; then
  by_memory=$((available_kb / (512 * 1024)))
  [ "$by_memory" -lt "$jobs" ] && jobs=$by_memory
fi
[ "$jobs" -ge 1 ] || jobs=1
echo "$jobs"
