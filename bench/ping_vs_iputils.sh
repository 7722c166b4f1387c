#!/usr/bin/env bash
# Compares the round trips our echo component measures (plenvix-icmpecho,
# from its own monotonic send clock) with those of iputils ping, for the same
# peers in the same run: loopback, a namespace peer answered by its kernel,
# and the same peer answered late on purpose by scripts/peers/echo_responder.py.
# The two tools take turns and are compared by their medians.
#
# Usage: bench/ping_vs_iputils.sh [COUNT]   (root; BUILD_DIR defaults to ./build of this checkout)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# BUILD_DIR: absolute, or relative to the folder the bench is started in.
BUILD_DIR=$(realpath -m "${BUILD_DIR:-$ROOT/build}")
cd "$ROOT"
COUNT=${1:-20}
TOOL="$BUILD_DIR/tests/plenvix-icmpecho"
NS_SUFFIX=bench
source bench/lib/echo_peer.sh

BATCH=5
WORK=$(mktemp -d "${TMPDIR:-/tmp}/plenvix-pingbench-XXXXXX")
trap 'rm -rf "$WORK"; cleanup' EXIT

# min median max n of the numbers in a file, in ms
stats() {
  sort -g "$1" | awk '{ v[n++] = $1 + 0 }
    END { if (n == 0) { print "- - - 0"; exit }
          m = (n % 2) ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2
          printf "%.3f %.3f %.3f %d\n", v[0], m, v[n - 1], n }'
}

ours() { # PEER N: one round trip per line
  "$TOOL" -c "$2" -i 200 -W 3000 "$1" | awk '/^reply / { sub("time=", "", $4); print $4 }'
}

theirs() {
  ping -n -c "$2" -i 0.2 -W 3 "$1" | sed -n 's/.*time=\([0-9.]*\) ms.*/\1/p'
}

printf '%-26s %-30s %-30s %9s %7s\n' "peer" "ours min/median/max (n)" "iputils min/median/max (n)" "diff ms" "ratio"
# row LABEL PEER: COUNT echoes of each tool, taken in turns of BATCH
# echoes (ours, then iputils, then ours ...), so that a slow moment of the
# machine falls on both; medians, so that single outliers do not decide.
row() {
  local label=$1 peer=$2 left=$COUNT n a1 a2 a3 an b1 b2 b3 bn
  : >"$WORK/ours"; : >"$WORK/theirs"
  while [ "$left" -gt 0 ]; do
    n=$(( left < BATCH ? left : BATCH ))
    ours "$peer" "$n" >>"$WORK/ours"
    theirs "$peer" "$n" >>"$WORK/theirs"
    left=$(( left - n ))
  done
  read -r a1 a2 a3 an <<<"$(stats "$WORK/ours")"
  read -r b1 b2 b3 bn <<<"$(stats "$WORK/theirs")"
  printf '%-26s %-30s %-30s %9s %7s\n' "$label" "$a1/$a2/$a3 ($an)" "$b1/$b2/$b3 ($bn)" \
    "$(awk -v x="$a2" -v y="$b2" 'BEGIN { if (x == "-" || y == "-") print "-"; else printf "%+.3f", x - y }')" \
    "$(awk -v x="$a2" -v y="$b2" 'BEGIN { if (x == "-" || y == "-" || y == 0) print "-"; else printf "%.3f", x / y }')"
}

row "loopback 127.0.0.1" 127.0.0.1
bash "$NETNS" echo-ignore "$NS" off
row "namespace peer (kernel)" "$PEER"
bash "$NETNS" echo-ignore "$NS" on
for delay in 0 20 100; do
  start_responder "$delay"
  row "responder +${delay} ms" "$PEER"
  stop_responder
done
echo "round trips in ms; $COUNT echoes each, in alternating turns of $BATCH; ratio = our median / iputils median"
