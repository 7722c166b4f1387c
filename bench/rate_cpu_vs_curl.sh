#!/usr/bin/env bash
# CPU per byte of the download-rate session (plenvix-rateprobe) against curl,
# both downloading from the test server stand-in on loopback. The fixed cost
# of each (start-up, the probe's store) is measured with a 1-byte download
# and taken off, so the ratio is of the CPU that the bytes cost. Medians of
# ROUNDS runs of user+system seconds (/usr/bin/time); nothing is asserted.
#
# Usage: bench/rate_cpu_vs_curl.sh [MEGABYTES] [ROUNDS]   (BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
MB=${1:-500}
ROUNDS=${2:-5}
BUILD_DIR=${BUILD_DIR:-build}
TOOL="$BUILD_DIR/tests/plenvix-rateprobe"
[ -x "$TOOL" ] || { echo "build first: $TOOL is missing" >&2; exit 2; }
source bench/lib/standin.sh
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed" >&2; exit 2; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/plenvix-cpubench-XXXXXX")
trap 'stop_standin; rm -rf "$WORK"' EXIT
start_standin "$WORK/data"
BASE="http://127.0.0.1:$STANDIN_PORT"

cpu() { /usr/bin/time -f '%U %S' -o "$WORK/t" "$@" >/dev/null 2>&1 || true; awk '{ printf "%.3f\n", $1 + $2 }' "$WORK/t"; }
source bench/lib/median.sh
measure() { # SIZE -> "ours curl" medians
  : >"$WORK/a"; : >"$WORK/b"
  for _ in $(seq "$ROUNDS"); do
    cpu "$TOOL" --timeout 120 download "$BASE/download/$1" >>"$WORK/a"
    cpu curl -s -o /dev/null "$BASE/download/$1" >>"$WORK/b"
  done
  echo "$(median <"$WORK/a") $(median <"$WORK/b")"
}
SIZE=$(( MB * 1000000 ))
read -r ours_fixed curl_fixed <<<"$(measure 1)"
read -r ours_all curl_all <<<"$(measure "$SIZE")"
awk -v oa="$ours_all" -v of="$ours_fixed" -v ca="$curl_all" -v cf="$curl_fixed" -v mb="$MB" 'BEGIN {
  o = oa - of; c = ca - cf
  printf "%-6s %10s %10s %14s\n", "", "cpu s", "fixed s", "cpu ms per MB"
  printf "%-6s %10.3f %10.3f %14.3f\n", "ours", oa, of, o * 1000 / mb
  printf "%-6s %10.3f %10.3f %14.3f\n", "curl", ca, cf, c * 1000 / mb
  printf "ratio ours/curl per byte: %.2f (whole process: %.2f)\n", (c > 0 ? o / c : 0), (ca > 0 ? oa / ca : 0)
}'
echo "median of $ROUNDS runs each; ${MB} MB over loopback; fixed = the same with a 1-byte body"
