#!/usr/bin/env bash
# Builds everything and runs the whole test suite. Before the main run it
# runs the bounded extra passes: the libFuzzer targets for a fixed number of
# iterations and the address/undefined-behaviour sanitizer build of the
# store, record, engine and application tests. The main run is CTest over
# every test, each in its own process, plus every test executable whole in
# one process (label "whole"); its summary comes last. A failing fuzz target
# or sanitizer pass fails the run once the main suite has run too.
#
#   scripts/test.sh                 everything
#   QUICK=1 scripts/test.sh         main build and tests only
#   BUILD_DIR=out scripts/test.sh   another build folder
#   JOBS=N                          parallel compile jobs (default: the cores)
#   TEST_JOBS=N                     parallel tests (default: 4 per core, at
#                                   least 8, at most 16: most tests wait on
#                                   peers and timers, not on the processor)
#   DEBUG_INFO=lines                line tables only in the main build (-g1;
#                                   the extra passes always build so)
#   SANITIZER_NOT_FATAL=1           a failing sanitizer pass only warns
#   PRUNE_SANITIZER_BUILD=1         remove the sanitizer build folder once
#                                   its tests have run (frees its disk space
#                                   before the main build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
if [ -z "${TEST_JOBS:-}" ]; then
  TEST_JOBS=$((4 * $(nproc)))
  [ "$TEST_JOBS" -lt 8 ] && TEST_JOBS=8
  [ "$TEST_JOBS" -gt 16 ] && TEST_JOBS=16
fi
SANITIZE_LABELS=${SANITIZE_LABELS:-core|engine|tasks|plans|reports|config|platform|app}
# Tests that load pages in Qt WebEngine: Debian's Chromium inside it trips the
# sanitizer's new/delete size check in its own code, so they run in the main
# pass only (the install test shows a page through the installed web module).
SANITIZE_EXCLUDE=${SANITIZE_EXCLUDE:-'^LoadedPage\.|^Install\.IntoAFreshPrefixRunsAndFindsItsResources$'}

# How long each phase took (wall clock, and the processor time of the
# commands it ran), printed at the end.
PHASES=()
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
# Sets cpu to the user + system seconds of the finished child processes
# ("times" runs in this shell: in a subshell it would count its own).
read_cpu() {
  times >"$times_file"
  cpu=$(tail -n 1 "$times_file" | awk '{ s = 0; for (i = 1; i <= NF; i++) { split($i, p, "m"); s += p[1] * 60 + p[2] } printf "%d", s }')
}
phase_start=$SECONDS
phase_cpu=0
phase() {
  local now=$SECONDS
  read_cpu
  if [ -n "${phase_name:-}" ]; then
    PHASES+=("$phase_name: $((now - phase_start)) s, processor $((cpu - phase_cpu)) s")
  fi
  phase_name=$1
  phase_start=$now
  phase_cpu=$cpu
  [ -n "$1" ] && echo "== $1"
  return 0
}
summary() {
  phase ""
  echo "== phase times"
  printf '  %s\n' "${PHASES[@]}"
}

FAILED=()
if [ -z "${QUICK:-}" ]; then
  phase "fuzz targets"
  bash scripts/fuzz.sh "${FUZZ_RUNS:-20000}" || { echo "FUZZ TARGETS FAILED"; FAILED+=("fuzz targets"); }

  phase "sanitizer build ($SANITIZE_LABELS)"
  cmake -S . -B "$BUILD_DIR-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLENVIX_SANITIZE=ON \
    -DPLENVIX_DEBUG_INFO=lines >/dev/null
  targets=()
  for label in ${SANITIZE_LABELS//|/ }; do
    [ -d "tests/$label" ] && [ -n "$(ls tests/$label/*.cpp 2>/dev/null)" ] && targets+=("test_$label")
  done
  if [ "${#targets[@]}" -gt 0 ]; then
    if cmake --build "$BUILD_DIR-asan" -j "$JOBS" --target "${targets[@]}"; then
      phase "sanitizer tests"
      # Each test in its own process; the whole-executable runs belong to
      # the main pass.
      asan_ctest=(ctest --test-dir "$BUILD_DIR-asan" -L "$SANITIZE_LABELS" -LE '^whole$' -E "$SANITIZE_EXCLUDE")
      if ASAN_OPTIONS=detect_leaks=0 "${asan_ctest[@]}" -j "$TEST_JOBS" --timeout 600 --output-on-failure -Q; then
        echo "sanitizer pass ok"
      else
        ASAN_OPTIONS=detect_leaks=0 "${asan_ctest[@]}" --rerun-failed --output-on-failure || true
        echo "SANITIZER PASS FAILED"
        [ -z "${SANITIZER_NOT_FATAL:-}" ] && FAILED+=("sanitizer pass")
      fi
    else
      echo "SANITIZER BUILD FAILED"
      FAILED+=("sanitizer build")
    fi
  fi
  if [ -n "${PRUNE_SANITIZER_BUILD:-}" ]; then
    rm -rf "$BUILD_DIR-asan"
  fi
fi

phase "build"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLENVIX_DEBUG_INFO="${DEBUG_INFO:-full}" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
phase "tests"
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$TEST_JOBS" --timeout 600 || status=$?
summary
if [ "${#FAILED[@]}" -gt 0 ]; then
  echo "FAILED (see above): ${FAILED[*]}"
  exit 1
fi
exit $status
