#!/usr/bin/env bash
# How long the delays users see really last, against sleep(1) timed the
# same way in the same run: the ping screen's end alert (3.0 s) and the
# silent log upload's time-out (15 s without progress, against a loopback
# peer that never answers). Each is timed from outside as a whole process
# and from inside (the tool prints its own milliseconds). Prints medians and
# the ratio ours / sleep; nothing is asserted. Best on an idle machine.
#
# Usage: bench/timers_vs_sleep.sh [ROUNDS]   (BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-3}
BUILD_DIR=${BUILD_DIR:-build}
TOOL="$BUILD_DIR/tests/plenvix-timerprobe"
[ -x "$TOOL" ] || { echo "build first: $TOOL is missing" >&2; exit 2; }

now_ms() { date +%s%N | awk '{ printf "%.1f", $1 / 1e6 }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-8s %9s %12s %12s %12s %8s\n' "delay" "set ms" "inside ms" "process ms" "sleep ms" "ratio"
for spec in alert:3000 silence:15000; do
  mode=${spec%%:*}; ms=${spec##*:}
  inside=(); outside=(); slept=()
  for _ in $(seq "$ROUNDS"); do
    t0=$(now_ms); in=$("$TOOL" "$mode" 2>/dev/null || echo -1); t1=$(now_ms)
    inside+=("$in"); outside+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')")
    t0=$(now_ms); sleep "$(awk -v m="$ms" 'BEGIN { printf "%.3f", m / 1000 }')"; t1=$(now_ms)
    slept+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')")
  done
  i=$(printf '%s\n' "${inside[@]}" | median); o=$(printf '%s\n' "${outside[@]}" | median)
  s=$(printf '%s\n' "${slept[@]}" | median)
  printf '%-8s %9s %12s %12s %12s %8s\n' "$mode" "$ms" "$i" "$o" "$s" \
    "$(awk -v x="$i" -v y="$s" 'BEGIN { printf "%.4f", x / y }')"
done
echo "inside: the tool's own clock from the start of the delay to its end; process: the whole run, start-up included;"
echo "sleep: sleep(1) of the same length timed the same way; ratio = inside / sleep (below 1: the delay ended early)"
