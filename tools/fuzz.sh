#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, the engine libraries they link instrumented as
# well, and runs each target over the seed corpus in fuzz/corpus.
#
#   bash tools/fuzz.sh                      every target for KV_FUZZ_SECONDS (default 10) seconds
#   KV_FUZZ_SECONDS=900 bash tools/fuzz.sh  a longer run
#   bash tools/fuzz.sh seeds                rewrite fuzz/corpus with this engine and the peer fixtures
#
# Inputs a run finds go to build/fuzz/corpus/<target> (kept between runs), inputs that
# crash to build/fuzz/crashes; each run's last lines are in build/fuzz/<target>.log.
# The exit code is not 0 when a target crashed, leaked or overran its time.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${KV_FUZZ_SECONDS:-10}
jobs=${KV_FUZZ_JOBS:-$(nproc)}
build=build/fuzz

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKV_FUZZ=ON -DKV_ENGINE_ONLY=ON >/dev/null
fi
if [ "${1:-}" = seeds ]; then
  cmake --build "$build" -j "$jobs" --target fuzz_seeds
  rm -rf fuzz/corpus
  "$build/fuzz/fuzz_seeds" fuzz/corpus ../shared/fixtures/peers
  find fuzz/corpus -type f | wc -l | xargs echo "seeds written:"
  exit 0
fi

cmake --build "$build" -j "$jobs" --target expr_fuzz table_open_fuzz index_walk_fuzz
mkdir -p "$build/crashes"
status=0
for target in table_open index_walk expr; do
  mkdir -p "$build/corpus/$target"
  # New inputs land in the first folder; the seeds in the repository stay as they are.
  if ! "$build/fuzz/${target}_fuzz" "$build/corpus/$target" "fuzz/corpus/$target" \
      -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$target-" >"$build/$target.log" 2>&1; then
    status=1
    echo "$target: FAILED (see $build/$target.log)"
    grep -E "ERROR|SUMMARY" "$build/$target.log" | head -5 || true
    continue
  fi
  seeded=$(grep -m1 -E "INITED" "$build/$target.log" | sed -E 's/.*cov: ([0-9]+).*/\1/')
  done_line=$(grep -E "DONE" "$build/$target.log" | tail -1)
  execs=$(grep -E "stat::number_of_executed_units" "$build/$target.log" | awk '{print $2}')
  echo "$target: ${execs:-?} execs in ${seconds}s, coverage ${seeded:-?} after the seeds," \
       "$(echo "$done_line" | sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+).*/\1 at the end (features \2)/')"
done
exit $status
