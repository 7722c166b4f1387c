#!/usr/bin/env bash
# The rule that picks the stall-bounded cases to run again after a crowded
# test run (scripts/stall-reruns.sh), on CTest logs of the shapes a run
# leaves: a whole-executable shard that failed a NeverFrozen case and then
# crashed, hung or went on to its summary; single-case entries; entries
# that are not GoogleTest runs. Each scenario writes LastTest.log,
# LastTestsFailed.log and CTest's terminal output as CTest 3.25 and
# GoogleTest 1.12 write them, and compares what the script prints.
#
#   tests/scripts/stall_reruns_test.sh [SCRIPT]   (default: this checkout's)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
script=${1:-$here/../../scripts/stall-reruns.sh}
work=$(mktemp -d "${TMPDIR:-/tmp}/stall-reruns-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
test_log=$work/LastTest.log
failed_log=$work/LastTestsFailed.log
console=$work/ctest-output.log

# ---- GoogleTest output, piece by piece (on standard output) ----
gt_start() { printf '[==========] Running %s tests from 2 test suites.\n[----------] Global test environment set-up.\n' "$1"; }
gt_run() { printf '[ RUN      ] %s\n' "$1"; }
gt_ok() { gt_run "$1"; printf '[       OK ] %s (12 ms)\n' "$1"; }
gt_skipped() { gt_run "$1"; printf 'tests/x.cpp:9: Skipped\nneeds root\n[  SKIPPED ] %s (0 ms)\n' "$1"; }
gt_failed() {
  gt_run "$1"
  printf 'tests/x.cpp:40: Failure\nExpected: (stall) < (100), actual: 180 vs 100\n[  FAILED  ] %s (2043 ms)\n' "$1"
}
# gt_summary RAN PASSED FAILED_CASE...: the final summary, as GoogleTest
# prints it after the last case.
gt_summary() {
  local ran=$1 passed=$2
  shift 2
  printf '[----------] Global test environment tear-down\n'
  printf '[==========] %s tests from 2 test suites ran. (5012 ms total)\n[  PASSED  ] %s tests.\n' "$ran" "$passed"
  if [ "$#" -gt 0 ]; then
    printf '[  FAILED  ] %s tests, listed below:\n' "$#"
    printf '[  FAILED  ] %s\n' "$@"
    printf '\n%2d FAILED TESTS\n' "$#"
  fi
}

# ---- CTest's logs ----
n=0
reset_logs() { : >"$test_log"; : >"$failed_log"; : >"$console"; n=0; }
# entry NAME RESULT: one failed entry whose output is standard input.
# RESULT is CTest's word for how it ended on its terminal (***Failed,
# ***Exception: SegFault, ***Timeout, Subprocess aborted***Exception:).
entry() {
  local name=$1 result=$2
  n=$((n + 1))
  {
    printf '%s/20 Testing: %s\n%s/20 Test: %s\n' "$n" "$name" "$n" "$name"
    printf 'Command: "/b/tests/test_x" \nDirectory: /b/tests\n"%s" start time: Dec 14 10:23 UTC\n' "$name"
    printf 'Output:\n----------------------------------------------------------\n'
    cat
    printf '<end of output>\nTest time =  61.20 sec\n----------------------------------------------------------\n'
    printf 'Test Failed.\n"%s" end time: Dec 14 10:24 UTC\n"%s" time elapsed: 00:01:01\n' "$name" "$name"
    printf -- '----------------------------------------------------------\n\n'
  } >>"$test_log"
  printf '%s:%s\n' "$((n + 100))" "$name" >>"$failed_log"
  printf '%2d/20 Test #%d: %s ......%s  61.20 sec\n' "$n" "$((n + 100))" "$name" "$result" >>"$console"
}
# A passing entry before and after: the script must look at the failed ones only.
passing_entry() {
  printf '0/20 Testing: %s\n0/20 Test: %s\nOutput:\n----------------------------------------------------------\n' "$1" "$1" >>"$test_log"
  { gt_start 1; gt_ok Other.Case; gt_summary 1 1; } >>"$test_log"
  printf '<end of output>\nTest Passed.\n----------------------------------------------------------\n\n' >>"$test_log"
}

failures=0
# expect WHAT EXPECTED [ARGS...]: runs the script on the logs (with the
# terminal output unless told "no-console") and compares its standard output.
expect() {
  local what=$1 expected=$2 args=("$test_log" "$failed_log" "$console") got status=0
  [ "${3:-}" = no-console ] && args=("$test_log" "$failed_log")
  got=$(bash "$script" "${args[@]}" 2>"$work/stderr") || status=$?
  if [ "$status" -ne 0 ] || [ "$got" != "$expected" ]; then
    printf 'FAIL: %s\n  expected: [%s]\n  printed:  [%s] (exit %s)\n' "$what" "$expected" "$got" "$status"
    sed 's/^/  stderr: /' "$work/stderr"
    failures=$((failures + 1))
  elif [ -z "$expected" ] && [ ! -s "$work/stderr" ]; then
    # Nothing to run again: the reason must be given.
    printf 'FAIL: %s\n  printed nothing and gave no reason\n' "$what"
    failures=$((failures + 1))
  else
    printf 'ok: %s\n' "$what"
  fi
}

# A shard that failed a NeverFrozen case, then crashed, aborted or hung in
# a later case: no summary, and no [  FAILED  ] line for the later case.
for ending in '***Exception: SegFault' 'Subprocess aborted***Exception:' '***Timeout'; do
  reset_logs
  passing_entry test_core.whole
  { gt_start 30; gt_ok Home.Opens; gt_failed NeverFrozen.PageStall; gt_run Later.EndsTheProcess
    printf 'stack trace of a later case\n'; } | entry test_integration.whole.3 "$ending"
  passing_entry test_ui.whole.1
  expect "a shard that failed a NeverFrozen case, then ended as $ending" ""
  expect "the same without CTest's terminal output" "" no-console
done

# The same shard with GoogleTest's summary: its stall-bounded case runs again.
reset_logs
{ gt_start 4; gt_ok Home.Opens; gt_failed NeverFrozen.PageStall; gt_skipped Root.Needed; gt_ok Later.Ends
  gt_summary 4 2 NeverFrozen.PageStall; } | entry test_integration.whole.3 '***Failed'
expect "a shard that failed a NeverFrozen case and ended with its summary" "NeverFrozen.PageStall"
expect "the same without CTest's terminal output" "NeverFrozen.PageStall" no-console

# Two shards and a single-case entry that failed stall-bounded cases only:
# each case once, in the order of the failed list.
reset_logs
{ gt_start 3; gt_failed NeverFrozen.PageStall; gt_failed NeverFrozen.PingStall; gt_ok Later.Ends
  gt_summary 3 1 NeverFrozen.PageStall NeverFrozen.PingStall; } | entry test_integration.whole.1 '***Failed'
{ gt_start 2; gt_ok Home.Opens; gt_failed NeverFrozen.VideoStall; gt_summary 2 1 NeverFrozen.VideoStall; } |
  entry test_integration.whole.2 '***Failed'
{ gt_start 1; gt_failed NeverFrozen.PingStall; gt_summary 1 0 NeverFrozen.PingStall; } | entry NeverFrozen.PingStall '***Failed'
expect "stall-bounded failures only, in shards and alone" \
  "$(printf 'NeverFrozen.PageStall\nNeverFrozen.PingStall\nNeverFrozen.VideoStall')"

# Runs that must fail as they are, each next to a shard that alone would
# be run again.
rerunnable_shard() {
  { gt_start 2; gt_failed NeverFrozen.PageStall; gt_ok Later.Ends; gt_summary 2 1 NeverFrozen.PageStall; } |
    entry test_integration.whole.1 '***Failed'
}
refused() { # WHAT: builds its entry from the function of that name
  reset_logs
  rerunnable_shard
  "$1"
  expect "$2" ""
}
other_case_failed() {
  { gt_start 3; gt_failed NeverFrozen.PageStall; gt_failed Store.KeepsRows; gt_ok Later.Ends
    gt_summary 3 1 NeverFrozen.PageStall Store.KeepsRows; } | entry test_reports.whole '***Failed'
}
refused other_case_failed "another case failed beside a NeverFrozen case"
exit_crash() {
  { gt_start 2; gt_failed NeverFrozen.VideoStall; gt_ok Later.Ends; gt_summary 2 1 NeverFrozen.VideoStall; } |
    entry test_integration.whole.2 '***Exception: SegFault'
}
refused exit_crash "a shard with its summary that crashed on its way out"
single_case_crashed() {
  { gt_start 1; gt_run NeverFrozen.PingStall; } | entry NeverFrozen.PingStall '***Exception: SegFault'
}
refused single_case_crashed "a NeverFrozen case run alone that crashed"
not_googletest() {
  printf 'FAIL: a script case\n' | entry StallReruns.ScriptOnCTestLogs '***Failed'
}
refused not_googletest "a failed entry that is not a GoogleTest run"
not_in_log() { printf '%s:%s\n' 99 test_app.whole >>"$failed_log"; printf '20/20 Test #99: test_app.whole ...***Failed  1.00 sec\n' >>"$console"; }
refused not_in_log "a failed entry missing from the test log"
count_disagrees() {
  { gt_start 3; gt_failed NeverFrozen.PageStall; gt_failed Store.KeepsRows; gt_ok Later.Ends
    gt_summary 3 1 NeverFrozen.PageStall Store.KeepsRows; } | sed '/^\[  FAILED  \] Store.KeepsRows$/d' |
    entry test_reports.whole '***Failed'
}
refused count_disagrees "a summary whose list of failed cases is shorter than its count"
suite_set_up_failed() {
  { gt_start 1; gt_failed NeverFrozen.PageStall; gt_summary 1 0 NeverFrozen.PageStall
    printf '[  FAILED  ] Store: SetUpTestSuite or TearDownTestSuite\n\n 1 FAILED TEST SUITE\n'; } |
    entry test_reports.whole '***Failed'
}
refused suite_set_up_failed "a test suite's set-up failed"
no_failed_case() {
  { gt_start 2; gt_ok Home.Opens; gt_ok Later.Ends; gt_summary 2 2; } | entry test_app.whole '***Failed'
}
refused no_failed_case "a failed shard whose summary names no failed case"
never_ended() {
  { gt_start 2; gt_failed NeverFrozen.PageStall; gt_run Later.Ends; gt_summary 2 0 NeverFrozen.PageStall; } |
    entry test_integration.whole.2 '***Failed'
}
refused never_ended "a case that started and never ended before the summary"
cut_short() {
  rerunnable_shard
  # The last block ends without CTest's end of output.
  { gt_start 1; gt_failed NeverFrozen.PingStall; } | entry test_integration.whole.4 '***Failed'
  tac "$test_log" | sed '0,/^<end of output>$/{//d}' | tac >"$work/cut" && mv "$work/cut" "$test_log"
}
refused cut_short "a test log whose output of a failed entry is cut short"
reset_logs
expect "an empty list of failed tests" ""

# Bad arguments: a clear error, status 2.
for args in "" "$test_log" "$work/missing.log $failed_log"; do
  # shellcheck disable=SC2086
  if bash "$script" $args >/dev/null 2>&1; then
    printf 'FAIL: arguments [%s] were taken\n' "$args"; failures=$((failures + 1))
  elif [ "$(bash "$script" $args 2>/dev/null; echo "$?")" != 2 ]; then
    printf 'FAIL: arguments [%s]: not exit status 2\n' "$args"; failures=$((failures + 1))
  else
    printf 'ok: arguments [%s] refused\n' "$args"
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
