#!/usr/bin/env bash
# Builds everything and runs the whole test suite. The main run (gcc,
# $BUILD_DIR) is CTest over every test, each in its own process, plus
# every test executable whole in one process (label "whole"). Beside it, at
# the lowest priority, runs the sanitizer pass: the bounded extra passes,
# both from one clang build with the address and undefined-behaviour
# sanitizers ($BUILD_DIR-asan): the libFuzzer targets for a fixed number of
# iterations, then the sanitizer tests of the store, record, engine and
# application. Its output follows the main summary. A failing fuzz target
# or sanitizer test fails the run once the main suite has run too. A
# failed main run turns green only when its failures are stall-bounded
# cases (NeverFrozen.*) of entries that ran to their end and these pass
# again alone (scripts/stall-reruns.sh), once the sanitizer pass is over.
#
# So a CI run makes two full builds, not three, and overlaps them: the main
# build takes the processors first; its tests mostly wait on peers and
# timers and leave about one core of two to the sanitizer pass. Its phases,
# cold (empty compiler cache) on two cores, about 19 minutes in all (25
# one after the other); the tests compile in batches (UNITY_TESTS):
#   build            gcc -O2 for the code, -O1 for the tests' own sources;
#                    10 min (16.5 min of processor)
#   tests            everything; 6 min (5 min of processor; the longest
#                    entries are the integration tests' eight shards of
#                    about two minutes, which run beside the rest)
#   beside them, from the start:
#   sanitizer build  clang -O0: only the tests of the sanitizer labels,
#                    the programs they start and the fuzz targets; the
#                    libraries carry the sanitizers and libFuzzer's coverage
#                    (the fuzz targets link libFuzzer, the tests do not);
#                    11 min of processor, mostly in the gaps of the main
#                    build and during its tests
#   fuzz targets     each harness its fixed number of runs, one per core
#                    at a time; 1 min
#   sanitizer tests  each test of the labels in its own process; 0.5 min
#   The run ends about 3 minutes after the main tests, with the sanitizer
#   pass.
#
#   scripts/test.sh                 everything
#   QUICK=1 scripts/test.sh         main build and tests only
#   BUILD_DIR=out scripts/test.sh   another build folder
#   JOBS=N                          parallel compile jobs (default: the cores)
#   TEST_JOBS=N                     parallel tests (default: 4 per core, at
#                                   least 8, at most 16: most tests wait on
#                                   peers and timers, not on the processor)
#   DEBUG_INFO=full                 full debug information (-g) in the main
#                                   build; the default, as in every build
#                                   (scripts/run.sh, CI), is line tables
#                                   (-g1), so that the builds share the
#                                   compiler cache; the extra passes always
#                                   build with line tables
#   SANITIZER_NOT_FATAL=1           a failing sanitizer pass only warns
#   SANITIZER_BESIDE=0              the sanitizer pass first, alone, then
#                                   the main build and tests
#   UNITY_TESTS=N                   test sources compiled per batch in both
#                                   builds (default 8; 0: each alone)
#   PRUNE_SANITIZER_BUILD=1         remove the sanitizer build folder once
#                                   its tests have run
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
if [ -z "${TEST_JOBS:-}" ]; then
  TEST_JOBS=$((4 * $(nproc)))
  [ "$TEST_JOBS" -lt 8 ] && TEST_JOBS=8
  [ "$TEST_JOBS" -gt 16 ] && TEST_JOBS=16
fi
# Test sources compiled per batch in both builds (0: each alone).
UNITY_TESTS=${UNITY_TESTS:-8}
SANITIZE_LABELS=${SANITIZE_LABELS:-core|engine|tasks|plans|reports|config|platform|app}
# Tests that load pages in Qt WebEngine: Debian's Chromium inside it trips the
# sanitizer's new/delete size check in its own code, so they run in the main
# pass only (the install test shows a page through the installed web module).
SANITIZE_EXCLUDE=${SANITIZE_EXCLUDE:-'^LoadedPage\.|^Install\.IntoAFreshPrefixRunsAndFindsItsResources$'}

# How long each phase took (wall clock, and the processor time of the
# commands it ran), printed at the end.
PHASES=()
times_file=$(mktemp)
# The sanitizer pass runs in a process group of its own (its id is the
# pass's): a run that ends early (a signal, a failed step) ends the whole
# group at once, so no process it started lives on, not even one started
# while the others were being ended. SIGTERM first, SIGKILL to what is left
# after 10 s.
group_alive() { # PGID: true while a process of the group (not a zombie) is left
  ps -e -o pgid=,stat= | awk -v g="$1" '$1 == g && $2 !~ /^Z/ { found = 1 } END { exit !found }'
}
end_group() {
  kill -TERM -- "-$1" 2>/dev/null || return 0
  local until=$((SECONDS + 10))
  while [ "$SECONDS" -le "$until" ]; do group_alive "$1" || return 0; sleep 0.2; done
  echo "the sanitizer pass's processes did not end within 10 s of SIGTERM: SIGKILL" >&2
  kill -KILL -- "-$1" 2>/dev/null || true
}
on_exit() {
  rm -f "$times_file"
  if [ -n "${sanitizer_pid:-}" ]; then
    end_group "$sanitizer_pid"
    wait "$sanitizer_pid" 2>/dev/null || true
  fi
}
trap on_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# Sets cpu to the user + system seconds of the finished child processes
# ("times" runs in this shell: in a subshell it would count its own).
# Once the sanitizer pass beside the main pass has ended, this shell counts
# its processor time among its children's (whenever it reaps it): the main
# pass's phases leave out the total it wrote last.
read_cpu() {
  times >"$times_file"
  cpu=$(tail -n 1 "$times_file" | awk '{ s = 0; for (i = 1; i <= NF; i++) { split($i, p, "m"); s += p[1] * 60 + p[2] } printf "%d", s }')
  if [ -z "${in_sanitizer_pass:-}" ] && [ -s "${sanitizer_total:-}" ]; then
    cpu=$((cpu - $(cat "$sanitizer_total")))
  fi
  return 0
}
phase_start=$SECONDS
phase_cpu=0
phase() {
  local now=$SECONDS
  read_cpu
  if [ -n "${phase_name:-}" ]; then
    local span=""
    # Beside the sanitizer pass the phases overlap: each says when it ran.
    [ -n "${sanitizer_beside:-}" ] && span=" (from $((phase_start - run_start)) s to $((now - run_start)) s of the run)"
    PHASES+=("$phase_name: $((now - phase_start)) s, processor $((cpu - phase_cpu)) s$span")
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
  echo "  in all: $((SECONDS - run_start)) s"
  # The entries that set the length of the tests phase (its critical path).
  if [ -s "${ctest_out:-}" ]; then
    echo "== the ten slowest tests"
    awk '/Test +#[0-9]+: .* sec$/ { n = $0; sub(/^.*Test +#[0-9]+: /, "", n); sub(/ .*$/, "", n); printf "%10.2f s  %s\n", $(NF - 1), n }' \
      "$ctest_out" | sort -rn | sed -n 1,10p
  fi
}

FAILED=()
# The sanitizer pass: one clang build serves both extra passes (the
# libraries carry the sanitizers and libFuzzer's coverage, the fuzz
# harnesses link libFuzzer, the test executables the sanitizers only); it
# builds only the tests of the sanitizer labels (with the programs they
# start) and the fuzz targets, runs the fuzz targets, then the sanitizer
# tests. Run beside the main build and tests (below), its output goes to
# $sanitizer_log, its phase times to $sanitizer_times and its failures to
# $sanitizer_failed, all read once it is done.
asan_dir="$BUILD_DIR-asan"
mkdir -p "$BUILD_DIR-sanitizer"
sanitizer_log="$BUILD_DIR-sanitizer/pass.log"
sanitizer_times="$BUILD_DIR-sanitizer/times"
sanitizer_failed="$BUILD_DIR-sanitizer/failed"
sanitizer_total="$BUILD_DIR-sanitizer/total"
rm -f "$sanitizer_total"
run_start=$SECONDS
sanitizer_pass() {
  local nice=(nice -n "${SANITIZER_NICE:-19}") t0 c0 cpu times_file in_sanitizer_pass=1
  [ -n "$sanitizer_beside" ] || nice=()
  # A file of its own for read_cpu: the main pass may read its own beside.
  times_file=$(mktemp)
  : >"$sanitizer_times"
  : >"$sanitizer_failed"
  # Name, start, end and processor seconds, separated by tabs (the name
  # holds "|"); start and end in seconds from the run's start.
  sub_phase() {
    read_cpu
    [ -n "${sub_name:-}" ] && printf '%s\t%s\t%s\t%s\n' "$sub_name" "$((t0 - run_start))" "$((SECONDS - run_start))" \
      "$((cpu - c0))" >>"$sanitizer_times"
    sub_name=$1
    t0=$SECONDS
    c0=$cpu
    [ -n "$1" ] && echo "== $1"
    return 0
  }
  sub_phase "sanitizer build (clang: fuzz targets, tests of $SANITIZE_LABELS)"
  # CMake keeps the compiler of an existing cache: a folder of another
  # compiler (an older run's) is started afresh.
  if [ -f "$asan_dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' "$asan_dir/CMakeCache.txt"; then
    rm -rf "$asan_dir"
  fi
  # Every step checks its own status and records a failure: the pass
  # fails alike whether it runs beside the main pass or first, and
  # whatever set -e does in the shell that runs it. A failed configure
  # leaves nothing to build or run.
  local configured=1 asan_built=""
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DPLENVIX_SANITIZE=ON -DPLENVIX_FUZZ=ON -DPLENVIX_DEBUG_INFO=lines -DPLENVIX_UNITY_TESTS="$UNITY_TESTS" >/dev/null || {
      echo "SANITIZER CONFIGURE FAILED"; echo "sanitizer configure" >>"$sanitizer_failed"; configured=""; }
  if [ -n "$configured" ]; then
    local targets=(fuzz_all) label
    for label in ${SANITIZE_LABELS//|/ }; do
      if [ -d "tests/$label" ] && [ -n "$(ls tests/"$label"/*.cpp 2>/dev/null)" ]; then targets+=("test_$label"); fi
    done
    # A target that does not compile stops neither the others (-k 0) nor the
    # fuzz targets that did.
    asan_built=1
    "${nice[@]}" cmake --build "$asan_dir" -j "$JOBS" --target "${targets[@]}" -- -k 0 || {
      echo "SANITIZER BUILD FAILED"; echo "sanitizer build" >>"$sanitizer_failed"; asan_built=""; }

    sub_phase "fuzz targets"
    # Logs, found corpus and failing inputs stay in $BUILD_DIR-fuzz when
    # the build folder is removed. A target not built fails this pass.
    FUZZ_BUILD_DIR="$asan_dir" FUZZ_NO_BUILD=1 FUZZ_OUT_DIR="$BUILD_DIR-fuzz" \
      "${nice[@]}" bash scripts/fuzz.sh "${FUZZ_RUNS:-20000}" || {
        echo "FUZZ TARGETS FAILED"; echo "fuzz targets" >>"$sanitizer_failed"; }
  fi

  if [ -n "$asan_built" ]; then
    sub_phase "sanitizer tests"
    # Each test in its own process; the whole-executable runs belong to
    # the main pass. Undefined behaviour fails its test, as an address
    # error does. They run at the ordinary priority: a test starved of the
    # processor could miss a time-out of its own.
    local asan_ctest=(env ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
      ctest --test-dir "$asan_dir" -L "$SANITIZE_LABELS" -LE '^whole$' -E "$SANITIZE_EXCLUDE")
    if "${asan_ctest[@]}" -j "$TEST_JOBS" --timeout 600 --output-on-failure -Q; then
      echo "sanitizer pass ok"
    else
      "${asan_ctest[@]}" --rerun-failed --output-on-failure || true
      echo "SANITIZER PASS FAILED"
      [ -z "${SANITIZER_NOT_FATAL:-}" ] && echo "sanitizer pass" >>"$sanitizer_failed"
    fi
  fi
  sub_phase ""
  if [ -n "${PRUNE_SANITIZER_BUILD:-}" ]; then
    rm -rf "$asan_dir" || echo "could not remove $asan_dir"
  fi
  # Last: the processor time of this pass in all (this shell's and its
  # children's), for the main pass's phases.
  times >"$times_file"
  awk '{ for (i = 1; i <= NF; i++) { split($i, p, "m"); s += p[1] * 60 + p[2] } } END { printf "%d\n", s }' \
    "$times_file" >"$sanitizer_total"
  rm -f "$times_file"
  return 0
}
# Reads the sanitizer pass's failures and phase times once it is done.
sanitizer_done() {
  local line name from to cpu
  while IFS= read -r line; do FAILED+=("$line"); done <"$sanitizer_failed"
  while IFS=$'\t' read -r name from to cpu; do
    if [ -n "$sanitizer_beside" ]; then
      PHASES+=("$name: $((to - from)) s, processor $cpu s (beside the main pass, from $from s to $to s of the run)")
    else
      PHASES+=("$name: $((to - from)) s, processor $cpu s")
    fi
    sanitizer_cpu=$((sanitizer_cpu + cpu))
  done <"$sanitizer_times"
  rm -f "$sanitizer_times" "$sanitizer_failed"
}
sanitizer_cpu=0
# SANITIZER_BESIDE=1 (the default): the sanitizer pass runs beside the main
# build and tests, its builds and fuzz targets at the lowest priority. The
# main build comes first at full speed; its tests, which mostly wait on
# peers and timers, then leave a processor idle for the sanitizer pass.
# SANITIZER_BESIDE=0: the sanitizer pass first, then the main pass.
sanitizer_beside=""
sanitizer_pid=""
# Either way the pass runs as a job of its own, in its own process group
# (job control on while it starts), with its output in $sanitizer_log, and
# stops at the first failed command outside its checks (set -e holds in
# it), which fails the run too.
start_sanitizer_pass() {
  set -m
  sanitizer_pass </dev/null >"$sanitizer_log" 2>&1 &
  sanitizer_pid=$!
  set +m
}
wait_sanitizer_pass() {
  local sanitizer_status=0
  wait "$sanitizer_pid" || sanitizer_status=$?
  # Nothing it started outlives it.
  if group_alive "$sanitizer_pid"; then
    echo "== processes the sanitizer pass left running, ended:"
    ps -e -o pgid=,pid=,args= | awk -v g="$sanitizer_pid" '$1 == g { $1 = ""; print " " $0 }'
    end_group "$sanitizer_pid"
  fi
  sanitizer_pid=""
  [ "$sanitizer_status" -ne 0 ] && echo "sanitizer pass (stopped)" >>"$sanitizer_failed"
  return 0
}
if [ -z "${QUICK:-}" ]; then
  if [ "${SANITIZER_BESIDE:-1}" = 1 ]; then
    sanitizer_beside=1
    echo "== sanitizer pass beside the main pass, at low priority (its output follows the main summary; $sanitizer_log)"
    start_sanitizer_pass
  else
    start_sanitizer_pass
    # Its output as it comes, until it ends.
    tail -n +1 -f --pid="$sanitizer_pid" "$sanitizer_log" || true
    wait_sanitizer_pass
    sanitizer_done
  fi
fi

phase "build"
# A failed build skips the tests but still waits for the sanitizer pass
# (it must not run on after this script), and fails the run.
built=1
{ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLENVIX_DEBUG_INFO="${DEBUG_INFO:-lines}" \
    -DPLENVIX_UNITY_TESTS="$UNITY_TESTS" >/dev/null && cmake --build "$BUILD_DIR" -j "$JOBS"; } || {
  echo "BUILD FAILED"; FAILED+=("build"); built=""; }
phase "tests"
status=0
ctest_out="$BUILD_DIR/Testing/ctest-output.log"
mkdir -p "$BUILD_DIR/Testing"
if [ -n "$built" ]; then
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$TEST_JOBS" --timeout 600 2>&1 | tee "$ctest_out" || status=$?
else
  : >"$ctest_out"
fi
# CTest's logs of this run, kept before anything else can run CTest: the
# reruns below are judged from these copies.
failed_log="$BUILD_DIR/Testing/Temporary/LastTestsFailed.log"
test_log="$BUILD_DIR/Testing/Temporary/LastTest.log"
main_failed_log="$BUILD_DIR/Testing/LastTestsFailed-main-run.log"
main_test_log="$BUILD_DIR/Testing/LastTest-main-run.log"
rm -f "$main_failed_log" "$main_test_log"
if [ -n "$built" ] && [ "$status" -ne 0 ] && [ -s "$failed_log" ] && [ -s "$test_log" ]; then
  cp "$test_log" "$main_test_log"
  cp "$failed_log" "$main_failed_log"
fi
# The sanitizer pass ends before any test runs again: the reruns below
# judge the code on a machine that no longer builds or fuzzes beside them.
if [ -n "$sanitizer_pid" ]; then
  phase "waiting for the sanitizer pass"
  wait_sanitizer_pass
  echo "== the sanitizer pass (beside the main pass)"
  cat "$sanitizer_log"
  sanitizer_done
fi
# The never-frozen tests bound the longest stall of the event loop (100 ms,
# less the time the machine kept the thread waiting for a processor). With
# several tests per core a crowded machine can still hold the thread past
# it (a lock held by a worker that waits for a processor, a page fault on a
# busy disk). When those are the only failures (on their own, or as the
# only failed cases of whole-executable runs that went to their end) they
# run again, one at a time, each at most twice: a wait of the code shows
# again there, every time, one of the crowd does not. scripts/stall-reruns.sh judges from CTest's logs;
# any other failure (another case, a crash, an abort, a time-out, an
# entry without GoogleTest's summary) fails the run as it is.
if [ -s "$main_failed_log" ] && [ -s "$main_test_log" ]; then
  # The rerun writes CTest's logs anew: the main run's stay beside them.
  again=$(bash scripts/stall-reruns.sh "$main_test_log" "$main_failed_log" "$ctest_out") || again=""
  if [ -n "$again" ]; then
    phase "stall-bounded reruns"
    mapfile -t again_list <<<"$again"
    echo "== the stall-bounded tests that failed in the crowd, again one at a time:"
    printf '  %s\n' "${again_list[@]}"
    pattern="^($(printf '%s\n' "${again_list[@]}" | sed 's/[.]/\\./g' | paste -sd '|'))\$"
    rerun_out="$BUILD_DIR/Testing/stall-reruns.log"
    rerun_status=0
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j 1 --timeout 600 --repeat until-pass:2 --no-tests=error \
      -R "$pattern" 2>&1 |
      tee "$rerun_out" || rerun_status=$?
    # Every case named must have run (a name CTest does not know matches nothing).
    ran=$(sed -n 's/^[0-9]*% tests passed, [0-9]* tests\{0,1\} failed out of \([0-9]*\)$/\1/p' "$rerun_out" | tail -n 1)
    if [ "$rerun_status" -eq 0 ] && [ "$ran" = "${#again_list[@]}" ]; then
      echo "== they passed alone: the crowded run held the loop, not the code"
      status=0
    else
      echo "== they did not all run and pass alone (${ran:-none} of ${#again_list[@]} ran): the run fails"
    fi
  fi
fi
summary
if [ "${#FAILED[@]}" -gt 0 ]; then
  echo "FAILED (see above): ${FAILED[*]}"
  exit 1
fi
exit $status
