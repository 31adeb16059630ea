#!/usr/bin/env bash
# Builds dbhost with warnings as errors and runs every test. With
# SANITIZE=1 the build is an AddressSanitizer + UndefinedBehaviorSanitizer
# one, in build-asan; with RELEASE=1 an optimised Release build, in
# build-release (the compiler warns differently there).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# As many at once as there are processors and memory for (scripts/jobs.sh).
jobs=$(bash "$here/scripts/jobs.sh")
if [ "${SANITIZE:-0}" = 1 ]; then
  build="$here/build-asan"
  cmake -S "$here" -B "$build" -DDBHOST_WERROR=ON -DDBHOST_SANITIZE=ON -DDBHOST_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1
  export LSAN_OPTIONS=suppressions=$here/tests/lsan.supp:print_suppressions=0
elif [ "${RELEASE:-0}" = 1 ]; then
  build="$here/build-release"
  cmake -S "$here" -B "$build" -DDBHOST_WERROR=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
else
  build="$here/build"
  cmake -S "$here" -B "$build" -DDBHOST_WERROR=ON >/dev/null
fi
cmake --build "$build" -j"$jobs"
cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 600
