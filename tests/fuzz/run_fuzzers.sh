#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzz, beside the normal
# build) and runs each for SECONDS seconds, starting from its seed corpus in
# tests/fuzz/corpus/<target>/. New inputs go to a scratch corpus, so the seed
# corpus in the tree stays as committed; a crashing input is written to
# build-fuzz/findings/<target>/ and makes the script fail.
#
#   tests/fuzz/run_fuzzers.sh SECONDS [TARGET...]
#   (targets: query csv report_definition format tree_writer; BUILD=dir to build elsewhere;
#   FUZZ_SEED=n for another seed, 1 by default so that CI runs repeat)
set -euo pipefail
seconds=${1:?usage: run_fuzzers.sh SECONDS [TARGET...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(query csv report_definition format tree_writer)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD:-$root/build-fuzz}

CXX=clang++ cmake -S "$root" -B "$build" -DDBHOST_FUZZ=ON -DDBHOST_TESTS=OFF -DDBHOST_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for target in "${targets[@]}"; do
  scratch="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$scratch" "$findings"
  log="$build/fuzz_$target.log"
  echo "== fuzz_$target: $seconds s"
  rc=0
  "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -max_len=65536 -seed="${FUZZ_SEED:-1}" -print_final_stats=1 -artifact_prefix="$findings/" \
    "$scratch" "$here/corpus/$target" > "$log" 2>&1 || rc=$?
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|^#[0-9]+ +DONE' "$log" | sed 's/^/   /' || true
  if [ "$rc" != 0 ]; then
    failed+=("$target")
    echo "   fuzz_$target FAILED (exit $rc); the input is in $findings:"
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -n 5 | sed 's/^/   /'
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found crashes in: ${failed[*]}"
  exit 1
fi
echo "fuzzing: ${#targets[@]} targets ran $seconds s each without a crash"
