#!/usr/bin/env bash
# Compares the average delay that the ping test's session reports
# (plenvix-pingsession: its "avgDelay" and the stored DELAY) with the average
# of iputils ping, for the same peers in the same run: loopback, a namespace
# peer answered by its kernel, and the same peer answered 50 ms late on
# purpose by scripts/peers/echo_responder.py. The two should be within a few
# milliseconds of each other.
#
# Usage: bench/ping_session_vs_iputils.sh [COUNT]   (root; BUILD_DIR defaults to ./build of this checkout)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# BUILD_DIR: absolute, or relative to the folder the bench is started in.
BUILD_DIR=$(realpath -m "${BUILD_DIR:-$ROOT/build}")
cd "$ROOT"
COUNT=${1:-20}
TOOL="$BUILD_DIR/tests/plenvix-pingsession"
NS_SUFFIX=pingbench
source bench/lib/echo_peer.sh

# Average delay in ms and answered count, "avg n".
ours() {
  "$TOOL" -c "$COUNT" -s 64 "$1" | awk '/^result / { for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] } print v["avg"], v["answered"] }'
}

theirs() {
  ping -n -c "$COUNT" -i 0.1 -s 56 -W 3 "$1" | sed -n 's/.*time=\([0-9.]*\) ms.*/\1/p' |
    awk '{ s += $1; n++ } END { if (n == 0) print "- 0"; else printf "%.1f %d\n", s / n, n }'
}

printf '%-26s %-22s %-22s %s\n' "peer" "session avg ms (n)" "iputils avg ms (n)" "diff ms"
row() {
  local label=$1
  read -r a an <<<"$2"
  read -r b bn <<<"$3"
  printf '%-26s %-22s %-22s %s\n' "$label" "$a ($an)" "$b ($bn)" \
    "$(awk -v x="$a" -v y="$b" 'BEGIN { if (x == "-" || y == "-") print "-"; else printf "%+.1f", x - y }')"
}

row "loopback 127.0.0.1" "$(ours 127.0.0.1)" "$(theirs 127.0.0.1)"
bash "$NETNS" echo-ignore "$NS" off
row "namespace peer (kernel)" "$(ours "$PEER")" "$(theirs "$PEER")"
bash "$NETNS" echo-ignore "$NS" on
start_responder 50
row "responder +50 ms" "$(ours "$PEER")" "$(theirs "$PEER")"
stop_responder
