#!/usr/bin/env bash
# Builds dbhost and runs every test. With SANITIZE=1 the build is an
# AddressSanitizer + UndefinedBehaviorSanitizer one, in build-asan.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
if [ "${SANITIZE:-0}" = 1 ]; then
  build="$here/build-asan"
  cmake -S "$here" -B "$build" -DDBHOST_SANITIZE=ON -DDBHOST_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1
  export LSAN_OPTIONS=suppressions=$here/tests/lsan.supp:print_suppressions=0
else
  build="$here/build"
  cmake -S "$here" -B "$build" >/dev/null
fi
cmake --build "$build" -j"$jobs"
cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 600
