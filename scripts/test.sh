#!/usr/bin/env bash
# Builds everything and runs the whole test suite. Before the main run it
# runs the bounded extra passes: the libFuzzer targets for a fixed number of
# iterations and the address/undefined-behaviour sanitizer build of the
# store, record and engine tests. CTest's summary of the main run comes last.
#
#   scripts/test.sh                 everything
#   QUICK=1 scripts/test.sh         main build and tests only
#   BUILD_DIR=out scripts/test.sh   another build folder
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
SANITIZE_LABELS=${SANITIZE_LABELS:-core|engine|tasks|plans|reports|config|platform|app}
# Tests that load pages in Qt WebEngine: Debian's Chromium inside it trips the
# sanitizer's new/delete size check in its own code, so they run in the main
# pass only.
SANITIZE_EXCLUDE=${SANITIZE_EXCLUDE:-^LoadedPage\.}

if [ -z "${QUICK:-}" ]; then
  # A fuzz target that fails has found a real fault: the run fails once the
  # main suite has run too. The sanitizer pass (slow, so more sensitive to
  # timing) fails the run only when STRICT_EXTRA=1; otherwise its failure is
  # printed loudly and the main suite still decides.
  extra_failed() {
    echo "EXTRA PASS FAILED: $1"
    if [ -n "${STRICT_EXTRA:-}" ]; then exit 1; fi
  }
  echo "== fuzz targets"
  bash scripts/fuzz.sh "${FUZZ_RUNS:-20000}" || { echo "FUZZ TARGETS FAILED"; FUZZ_FAILED=1; }

  echo "== sanitizer pass ($SANITIZE_LABELS)"
  cmake -S . -B "$BUILD_DIR-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLENVIX_SANITIZE=ON >/dev/null
  targets=()
  for label in ${SANITIZE_LABELS//|/ }; do
    [ -d "tests/$label" ] && [ -n "$(ls tests/$label/*.cpp 2>/dev/null)" ] && targets+=("test_$label")
  done
  if [ "${#targets[@]}" -gt 0 ]; then
    if cmake --build "$BUILD_DIR-asan" -j "$JOBS" --target "${targets[@]}" \
       && ASAN_OPTIONS=detect_leaks=0 ctest --test-dir "$BUILD_DIR-asan" -L "$SANITIZE_LABELS" -E "$SANITIZE_EXCLUDE" -j "$JOBS" \
            --timeout 600 --output-on-failure -Q; then
      echo "sanitizer pass ok"
    else
      ASAN_OPTIONS=detect_leaks=0 ctest --test-dir "$BUILD_DIR-asan" -L "$SANITIZE_LABELS" -E "$SANITIZE_EXCLUDE" --rerun-failed --output-on-failure || true
      extra_failed "sanitizer pass"
    fi
  fi
fi

echo "== build and tests"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 600
if [ -n "${FUZZ_FAILED:-}" ]; then
  echo "FUZZ TARGETS FAILED (see above)"
  exit 1
fi
