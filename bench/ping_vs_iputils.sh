#!/usr/bin/env bash
# Compares the round trips our echo component measures (plenvix-icmpecho,
# from its own monotonic send clock) with those of iputils ping, for the same
# peers in the same run: loopback, a namespace peer answered by its kernel,
# and the same peer answered late on purpose by scripts/peers/echo_responder.py.
#
# Usage: bench/ping_vs_iputils.sh [COUNT]   (root; BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
COUNT=${1:-20}
BUILD_DIR=${BUILD_DIR:-build}
TOOL="$BUILD_DIR/tests/plenvix-icmpecho"
NS_SUFFIX=bench
source bench/lib/echo_peer.sh

# min avg max of the numbers on stdin, in ms
stats() {
  awk 'BEGIN { n = 0 } { v = $1 + 0; s += v; if (n == 0 || v < lo) lo = v; if (n == 0 || v > hi) hi = v; n++ }
       END { if (n == 0) print "- - - 0"; else printf "%.3f %.3f %.3f %d\n", lo, s / n, hi, n }'
}

ours() {
  "$TOOL" -c "$COUNT" -i 200 -W 3000 "$1" | awk '/^reply / { sub("time=", "", $4); print $4 }' | stats
}

theirs() {
  ping -n -c "$COUNT" -i 0.2 -W 3 "$1" | sed -n 's/.*time=\([0-9.]*\) ms.*/\1/p' | stats
}

printf '%-26s %-28s %-28s %s\n' "peer" "ours min/avg/max (n)" "iputils min/avg/max (n)" "avg diff ms"
row() {
  local label=$1 a b
  read -r a1 a2 a3 an <<<"$2"
  read -r b1 b2 b3 bn <<<"$3"
  a="$a1/$a2/$a3 ($an)"; b="$b1/$b2/$b3 ($bn)"
  printf '%-26s %-28s %-28s %s\n' "$label" "$a" "$b" \
    "$(awk -v x="$a2" -v y="$b2" 'BEGIN { if (x == "-" || y == "-") print "-"; else printf "%+.3f", x - y }')"
}

row "loopback 127.0.0.1" "$(ours 127.0.0.1)" "$(theirs 127.0.0.1)"
bash "$NETNS" echo-ignore "$NS" off
row "namespace peer (kernel)" "$(ours "$PEER")" "$(theirs "$PEER")"
bash "$NETNS" echo-ignore "$NS" on
for delay in 0 20 100; do
  start_responder "$delay"
  row "responder +${delay} ms" "$(ours "$PEER")" "$(theirs "$PEER")"
  stop_responder
done
