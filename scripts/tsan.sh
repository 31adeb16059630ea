#!/usr/bin/env bash
# Builds dbhost with ThreadSanitizer (clang, in build-tsan) and runs the
# tests of the parts that run threads: the job sets, the store (on a server
# too), the query service, the painting of reports, the windows and the
# end-to-end runs of the scripts. A data race fails the test
# that meets it. Suppressions, each with its reason, are in tests/tsan.supp.
#
#   scripts/tsan.sh [-jN]     (default: as many as scripts/jobs.sh says)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-tsan"
jobs=${1:--j$(bash "$here/scripts/jobs.sh")}
command -v clang++ >/dev/null || { echo "tsan.sh: clang++ is needed (scripts/setup.sh installs it)" >&2; exit 2; }
CXX=clang++ cmake -S "$here" -B "$build" -DDBHOST_TSAN=ON -DDBHOST_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" "$jobs" --target common_tests store_tests server_store_tests query_tests render_tests ui_tests e2e_tests dbhost_program MAILPREP MAILWIPE mailsumm maillabl
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/tests/tsan.supp"
# The test suites of those programs, as ctest names their tests
# ("Suite.Test"), and the command-line run of the sample mailing.
suites=$(for t in common/common_tests store/store_tests store/server/server_store_tests query/query_tests \
                  render/render_tests ui/ui_tests e2e/e2e_tests; do
  "$build/tests/$t" --gtest_list_tests | sed -n 's/^\([A-Za-z0-9_/]*\)\.$/\1/p'
done | sort -u | paste -sd'|')
cd "$build" && ctest "$jobs" --output-on-failure --timeout 900 -R "^(($suites)\.|cli_sample_mailing$)"
