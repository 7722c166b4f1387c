#!/usr/bin/env bash
# CPU per byte of the download-rate and upload-rate sessions
# (plenvix-rateprobe) against curl, both moving the same bytes to or from
# the test server stand-in in a network namespace behind an unshaped veth
# link (2 GB by default; root). The CPU is the
# process's task-clock (perf stat; user+system time from getrusage through
# /usr/bin/time where perf cannot count). The fixed cost of each (start-up,
# the probe's store) is measured with a 1-byte transfer and taken off, so
# the figure is what the bytes cost: microseconds of CPU per megabyte, and
# the ratio ours/curl per byte. The rounds alternate (ours, curl, ours...);
# medians of ROUNDS runs; nothing is asserted.
#
# Usage: bench/rate_cpu_vs_curl.sh [MEGABYTES] [ROUNDS]   (BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
MB=${1:-2000}
ROUNDS=${2:-5}
ROOT=$(pwd)
BUILD_DIR=$(realpath -m "${BUILD_DIR:-build}")
NS_SUFFIX=cpubench
# The namespace, its veth link (no qdisc: unshaped) and the stand-in in it.
source bench/lib/rate_standin.sh

# The counter: perf's task-clock when it can count here, else getrusage.
if perf stat -x, -e task-clock -o "$WORK/probe" true >/dev/null 2>&1 && grep -q task-clock "$WORK/probe"; then
  COUNTER="perf stat -e task-clock"
  cpu() { # COMMAND... -> CPU seconds of the command
    perf stat -x, -e task-clock -o "$WORK/t" "$@" >/dev/null 2>&1 || true
    awk -F, '/task-clock/ { printf "%.6f\n", $1 / 1000 }' "$WORK/t"
  }
else
  [ -x /usr/bin/time ] || { echo "neither perf nor /usr/bin/time can count CPU time here" >&2; exit 2; }
  COUNTER="getrusage (user+system, /usr/bin/time)"
  cpu() { /usr/bin/time -f '%U %S' -o "$WORK/t" "$@" >/dev/null 2>&1 || true; awk '{ printf "%.3f\n", $1 + $2 }' "$WORK/t"; }
fi
source bench/lib/median.sh

ours_download() { cpu "$TOOL" --timeout 300 download "$BASE/download/$1"; }
curl_download() { cpu curl -s -o /dev/null "$BASE/download/$1"; }
ours_upload() { cpu "$TOOL" --timeout 300 --size "$1" upload "$BASE/upload"; }
curl_upload() {
  truncate -s "$1" "$WORK/body"
  cpu curl -s -o /dev/null -H 'Content-Type: application/x-www-form-urlencode' -H 'Expect:' -X POST -T "$WORK/body" "$BASE/upload"
}
measure() { # DIRECTION SIZE -> "ours curl" medians
  : >"$WORK/a"; : >"$WORK/b"
  for _ in $(seq "$ROUNDS"); do
    "ours_$1" "$2" >>"$WORK/a"
    "curl_$1" "$2" >>"$WORK/b"
  done
  echo "$(median <"$WORK/a") $(median <"$WORK/b")"
}
SIZE=$(( MB * 1000000 ))
printf '%-9s %-5s %10s %10s %14s\n' "direction" "" "cpu s" "fixed s" "us per MB"
for DIR in download upload; do
  read -r ours_fixed curl_fixed <<<"$(measure "$DIR" 1)"
  read -r ours_all curl_all <<<"$(measure "$DIR" "$SIZE")"
  awk -v d="$DIR" -v oa="$ours_all" -v of="$ours_fixed" -v ca="$curl_all" -v cf="$curl_fixed" -v mb="$MB" 'BEGIN {
    o = oa - of; c = ca - cf
    printf "%-9s %-5s %10.3f %10.3f %14.1f\n", d, "ours", oa, of, o * 1e6 / mb
    printf "%-9s %-5s %10.3f %10.3f %14.1f\n", d, "curl", ca, cf, c * 1e6 / mb
    printf "%-9s ratio ours/curl per byte: %.2f (whole process: %.2f)\n", d, (c > 0 ? o / c : 0), (ca > 0 ? oa / ca : 0)
  }'
done
echo "CPU: ${COUNTER}; median of $ROUNDS interleaved runs each; ${MB} MB over an unshaped veth link; fixed = the same with a 1-byte body"
