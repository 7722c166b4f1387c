#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address sanitizer) and runs each
# for a fixed number of iterations. Usage: scripts/fuzz.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-${FUZZ_RUNS:-20000}}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLENVIX_FUZZ=ON -DPLENVIX_TESTS=OFF -DPLENVIX_SANITIZE=ON -DPLENVIX_DEBUG_INFO=lines >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" --target fuzz_all
status=0
for target in "$BUILD_DIR"/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="fuzz/corpus/${name#fuzz_}"
  args=(-runs="$RUNS" -max_len=65536 -rss_limit_mb=2048 -artifact_prefix="$BUILD_DIR/$name-")
  mkdir -p "$BUILD_DIR/corpus/$name"
  dirs=("$BUILD_DIR/corpus/$name")
  [ -d "$corpus" ] && dirs+=("$corpus")
  if "$target" "${args[@]}" "${dirs[@]}" >"$BUILD_DIR/$name.log" 2>&1; then
    echo "fuzz: $name ok ($RUNS runs, $(grep -o 'cov: [0-9]*' "$BUILD_DIR/$name.log" | tail -n 1))"
  else
    echo "fuzz: $name FAILED"; tail -n 40 "$BUILD_DIR/$name.log"; status=1
  fi
done
exit $status
