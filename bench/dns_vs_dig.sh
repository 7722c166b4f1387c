#!/usr/bin/env bash
# Compares the lookup delay of our own DNS exchange (plenvix-dnslookup, as
# the DNS probe measures it) with dig's query time, for the same names on
# the same DNS stand-in (scripts/peers/dns_standin.py) inside a network
# namespace whose resolv.conf names it, at several answer delays. Prints;
# asserts nothing.
#
# Usage: bench/dns_vs_dig.sh [COUNT]   (root; BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
COUNT=${1:-20}
BUILD_DIR=${BUILD_DIR:-build}
TOOL="$(pwd)/$BUILD_DIR/tests/plenvix-dnslookup"
NS_SUFFIX=dnsbench
NEEDS=dig
NEEDS_WHAT="dig (dnsutils)"
source bench/lib/bench_netns.sh
bash "$NETNS" resolv "$NS" 127.0.0.1

# min avg max n of the numbers on stdin
stats() {
  awk 'BEGIN { n = 0 } { v = $1 + 0; s += v; if (n == 0 || v < lo) lo = v; if (n == 0 || v > hi) hi = v; n++ }
       END { if (n == 0) print "- - - 0"; else printf "%.1f %.2f %.1f %d\n", lo, s / n, hi, n }'
}

ours() {
  ip netns exec "$NS" "$TOOL" -c "$COUNT" "$1" | sed -n 's/^result state=1 delay=\([0-9]*\) .*/\1/p' | stats
}

theirs() {
  for _ in $(seq "$COUNT"); do
    ip netns exec "$NS" dig +tries=1 +time=5 @127.0.0.1 "$1" A | sed -n 's/^;; Query time: \([0-9]*\) msec.*/\1/p'
  done | stats
}

start_standin() {
  start_peer "the DNS stand-in" scripts/peers/dns_standin.py --delay-ms "$1"
}

stop_standin() {
  stop_peer
}

echo "lookup delay in ms, $COUNT lookups each; both ask 127.0.0.1 inside $NS"
printf '%-34s %-26s %-26s %s\n' "stand-in, name" "ours min/avg/max (n)" "dig min/avg/max (n)" "avg diff"
row() {
  local label=$1
  read -r a1 a2 a3 an <<<"$2"
  read -r b1 b2 b3 bn <<<"$3"
  printf '%-34s %-26s %-26s %s\n' "$label" "$a1/$a2/$a3 ($an)" "$b1/$b2/$b3 ($bn)" \
    "$(awk -v x="$a2" -v y="$b2" 'BEGIN { if (x == "-" || y == "-") print "-"; else printf "%+.2f", x - y }')"
}

for delay in 0 10 50; do
  start_standin "$delay"
  for name in a.plenvix.test cname.plenvix.test many.plenvix.test; do
    row "+${delay} ms, $name" "$(ours "$name")" "$(theirs "$name")"
  done
  stop_standin
done
echo "(our delay is whole milliseconds from a single-precision product; dig prints whole milliseconds too)"
