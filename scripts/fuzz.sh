#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers) and runs each for a fixed number of iterations.
#
#   scripts/fuzz.sh [runs]
#   FUZZ_BUILD_DIR=dir   build folder (default build-fuzz)
#   FUZZ_NO_BUILD=1      run the targets of a folder built already:
#                        scripts/test.sh builds them in its sanitizer build,
#                        which has this folder's configuration plus the tests
#   FUZZ_OUT_DIR=dir     logs, found corpus and failing inputs (default the
#                        build folder)
#   FUZZ_JOBS=N          targets run at once (default: the cores)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-${FUZZ_RUNS:-20000}}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
OUT_DIR=${FUZZ_OUT_DIR:-$BUILD_DIR}
if [ -z "${FUZZ_NO_BUILD:-}" ]; then
  # A folder configured with another compiler (an older build) is started
  # afresh: CMake keeps the compiler of an existing cache.
  if [ -f "$BUILD_DIR/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' "$BUILD_DIR/CMakeCache.txt"; then
    rm -rf "$BUILD_DIR"
  fi
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DPLENVIX_FUZZ=ON -DPLENVIX_TESTS=OFF -DPLENVIX_SANITIZE=ON -DPLENVIX_DEBUG_INFO=lines >/dev/null
  cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" --target fuzz_all
fi
mkdir -p "$OUT_DIR"
# Undefined behaviour stops the target with its input saved, as an address
# error does.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
found=0
# One target per core at a time (FUZZ_JOBS), each on one core; the results
# are printed in the targets' order once all have run.
FUZZ_JOBS=${FUZZ_JOBS:-$(nproc)}
run_target() {
  local target=$1 name corpus
  name=$(basename "$target")
  corpus="fuzz/corpus/${name#fuzz_}"
  local args=(-runs="$RUNS" -max_len=65536 -rss_limit_mb=2048 -artifact_prefix="$OUT_DIR/$name-")
  mkdir -p "$OUT_DIR/corpus/$name"
  local dirs=("$OUT_DIR/corpus/$name")
  [ -d "$corpus" ] && dirs+=("$corpus")
  if "$target" "${args[@]}" "${dirs[@]}" >"$OUT_DIR/$name.log" 2>&1; then
    echo ok >"$OUT_DIR/$name.status"
  else
    echo failed >"$OUT_DIR/$name.status"
  fi
}
targets=()
for target in "$BUILD_DIR"/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  targets+=("$target")
  rm -f "$OUT_DIR/$(basename "$target").status"
  while [ "$(jobs -rp | wc -l)" -ge "$FUZZ_JOBS" ]; do wait -n || true; done
  run_target "$target" &
done
wait
for target in "${targets[@]}"; do
  found=$((found + 1))
  name=$(basename "$target")
  if [ "$(cat "$OUT_DIR/$name.status" 2>/dev/null)" = ok ]; then
    echo "fuzz: $name ok ($RUNS runs, $(grep -o 'cov: [0-9]*' "$OUT_DIR/$name.log" | tail -n 1))"
  else
    echo "fuzz: $name FAILED"; tail -n 40 "$OUT_DIR/$name.log"; status=1
  fi
done
# Every harness of fuzz/ must have been built and run.
expected=$(find fuzz -mindepth 2 -maxdepth 2 -name '*_fuzz.cpp' | wc -l)
if [ "$found" -ne "$expected" ]; then
  echo "fuzz: $found targets ran, fuzz/ has $expected"; status=1
fi
exit $status
