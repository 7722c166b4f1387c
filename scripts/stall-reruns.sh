#!/usr/bin/env bash
# Which stall-bounded tests (NeverFrozen.*) of a failed CTest run may run
# again one at a time, from CTest's logs of that run:
#
#   scripts/stall-reruns.sh LAST_TEST_LOG FAILED_LOG [CTEST_OUTPUT]
#
# LAST_TEST_LOG and FAILED_LOG are CTest's Testing/Temporary/LastTest.log
# and LastTestsFailed.log; CTEST_OUTPUT, when given, is what CTest printed
# on its terminal (it alone tells how each test ended: a plain failure, or
# a signal or a time-out).
#
# Prints the cases to run again, one per line, when every failed CTest
# entry is a GoogleTest run that went to its end and failed only on
# NeverFrozen cases: its output holds GoogleTest's final summary, every
# "[ RUN      ]" in it has its "[       OK ]", "[  FAILED  ]" or
# "[  SKIPPED ]", the summary's list of failed cases holds only NeverFrozen
# cases and agrees with its count, and (with CTEST_OUTPUT) CTest saw the
# process exit with a failure status rather than a signal or a time-out.
# Prints nothing when the run must fail as it is (a crash, abort, time-out
# or missing summary in any failed entry, or any other failed case), and
# says why on standard error.
#
# Exit status 0 either way; 2 when an argument is missing or a log cannot
# be read.
set -euo pipefail
if [ "$#" -lt 2 ] || [ "$#" -gt 3 ]; then
  echo "usage: $0 LAST_TEST_LOG FAILED_LOG [CTEST_OUTPUT]" >&2
  exit 2
fi
for file in "$@"; do
  [ -f "$file" ] && [ -r "$file" ] || { echo "$0: cannot read $file" >&2; exit 2; }
done
failed_log=$2
console=${3:-}

# The whole judgement in one pass over the test log; the failed list and
# the terminal output are read first, in BEGIN.
exec awk -v failed_log="$failed_log" -v console="$console" '
  function why(text) { reasons = reasons "  " text "\n"; refused = 1 }
  # The case named at offset "at" of the line: up to a space or a comma
  # (a parameterised case goes on with ", where GetParam() = ...").
  function case_at(line, at,   rest) {
    rest = substr(line, at)
    sub(/[ ,].*$/, "", rest)
    return rest
  }
  BEGIN {
    while ((getline line < failed_log) > 0) {
      sub(/^[0-9]+:/, "", line)
      if (line != "" && !(line in wanted)) { wanted[line] = 1; order[++nwanted] = line }
    }
    close(failed_log)
    if (console != "") {
      # "  3/120 Test  #17: NAME ......***Failed    12.34 sec"
      while ((getline line < console) > 0) {
        if (line !~ /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /) continue
        name = line
        sub(/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /, "", name)
        result = name
        # The name runs to the dot leaders: a parameterised case goes on
        # with "  # GetParam() = ...".
        sub(/ \.+ *(\*\*\*)?[A-Za-z].*$/, "", name)
        ended_as[name] = result ~ /[ .]\*\*\*Failed +[0-9.]+ sec$/ ? "failed" : "other"
        result = substr(result, length(name) + 1)
        sub(/^ \.*/, "", result)
        how[name] = result
      }
      close(console)
    }
  }
  # A new entry: its state starts afresh.
  /^[0-9]+\/[0-9]+ Test: / {
    entry = $0
    sub(/^[0-9]+\/[0-9]+ Test: /, "", entry)
    logged[entry] = 1
    complete[entry] = 0
    summary[entry] = 0
    in_output = 0; in_summary = 0; header = 0
    delete listed_of
    next
  }
  entry == "" { next }
  !in_output && $0 == "Output:" { header = 1; next }
  header { header = 0; if ($0 ~ /^-+$/) in_output = 1; next }
  !in_output { next }
  $0 == "<end of output>" { in_output = 0; complete[entry] = 1; next }
  {
    # GoogleTest writes its marks at the start of a line; output of another
    # process without a line end can come before them, so they are looked
    # for anywhere in the line.
    if ((at = index($0, "[ RUN      ] ")) > 0) {
      name = case_at($0, at + 13)
      if (!((entry, name) in runs)) cases[entry] = cases[entry] " " name
      runs[entry, name]++
      # A summary counts only after the last case that started.
      summary[entry] = 0; in_summary = 0
      next
    }
    if (match($0, /\[(       OK |  FAILED  |  SKIPPED )\] [^ ]+.* \([0-9]+ ms\)$/)) {
      ends[entry, case_at($0, RSTART + 13)]++
      next
    }
    if (match($0, /\[==========\] [0-9]+ tests? from [0-9]+ test (suites?|cases?) ran\./)) {
      summary[entry] = 1; in_summary = 1
      listed[entry] = ""; nlisted[entry] = 0; declared[entry] = -1; bad[entry] = ""
      in_list = 0
      next
    }
    if (!in_summary) next
    if (match($0, /\[  FAILED  \] [0-9]+ tests?, listed below:$/)) { in_list = 1; next }
    if ($0 ~ /^ *[0-9]+ FAILED TESTS?$/) { declared[entry] = $1 + 0; in_list = 0; next }
    if ($0 ~ /FAILED TEST (SUITES?|CASES?)/) { bad[entry] = "a test suite set-up or tear-down failed"; next }
    if (in_list && (at = index($0, "[  FAILED  ] ")) > 0) {
      name = substr($0, at + 13)
      # "Suite: SetUpTestSuite or TearDownTestSuite" and the like name no case.
      if (name !~ /^[A-Za-z0-9_\/]+\.[A-Za-z0-9_\/]+(, where .*)?$/) { bad[entry] = "the summary names a failure outside a case: " name; next }
      name = case_at(name, 1)
      if (!((entry, name) in listed_of)) {
        listed_of[entry, name] = 1
        listed[entry] = listed[entry] " " name
        nlisted[entry]++
      }
      next
    }
  }
  END {
    if (nwanted == 0) why("the list of failed tests is empty")
    for (i = 1; i <= nwanted; i++) {
      t = order[i]
      if (!(t in logged)) { why(t ": not in the test log"); continue }
      if (console != "" && ended_as[t] != "failed") {
        why(t ": " (t in how ? "ended as: " how[t] : "not in the CTest output")); continue
      }
      if (!complete[t]) { why(t ": its output in the test log is cut short"); continue }
      if (!summary[t]) { why(t ": no GoogleTest summary after its last case (a crash, abort or time-out)"); continue }
      k = split(cases[t], started, " ")
      open = 0
      for (j = 1; j <= k; j++) {
        if (ends[t, started[j]] < runs[t, started[j]]) { why(t ": " started[j] " started and never ended"); open = 1 }
      }
      if (open) continue
      if (bad[t] != "") { why(t ": " bad[t]); continue }
      if (nlisted[t] == 0) { why(t ": failed with no failed case in its summary"); continue }
      if (declared[t] != nlisted[t]) { why(t ": its summary lists " nlisted[t] " failed cases of " declared[t]); continue }
      k = split(listed[t], failed, " ")
      for (j = 1; j <= k; j++) {
        c = failed[j]
        if (c !~ /^NeverFrozen\.[A-Za-z0-9_]+$/) why(t ": " c " failed")
        else if (!((t, c) in runs)) why(t ": " c " is listed failed but never started")
        else if (!(c in again)) { again[c] = 1; again_order[++nagain] = c }
      }
    }
    if (refused) {
      printf "no stall-bounded rerun: the run fails as it is:\n%s", reasons > "/dev/stderr"
      exit 0
    }
    for (i = 1; i <= nagain; i++) print again_order[i]
  }' "$1"
