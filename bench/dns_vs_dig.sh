#!/usr/bin/env bash
# Compares the lookup delay of our own DNS exchange (plenvix-dnslookup, as
# the DNS probe measures it: the exchange on its lookup thread, the result
# queued back to the event loop) with dig's query time, for the same names on
# the same DNS stand-in (scripts/peers/dns_standin.py) inside a network
# namespace whose resolv.conf names it, at several answer delays. The two
# take turns, one lookup each, and are compared by their medians. Prints;
# asserts nothing.
#
# dig prints its query time in whole milliseconds read off a clock that, on
# many kernels, moves in 4 ms steps, so its medians show 0, 4, 8, 12 ... and
# cannot settle a difference of one millisecond. Where kdig (knot-dnsutils) is
# installed, it takes a turn too: it prints the time to a tenth of a
# millisecond and is compared with our exact figure (the same measurement the
# probe stores as whole milliseconds).
#
# Usage: bench/dns_vs_dig.sh [COUNT]   (root; BUILD_DIR defaults to ./build of this checkout)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# BUILD_DIR: absolute, or relative to the folder the bench is started in.
BUILD_DIR=$(realpath -m "${BUILD_DIR:-$ROOT/build}")
cd "$ROOT"
COUNT=${1:-20}
TOOL="$BUILD_DIR/tests/plenvix-dnslookup"
NS_SUFFIX=dnsbench
NEEDS=dig
NEEDS_WHAT="dig (dnsutils)"
source bench/lib/bench_netns.sh
bash "$NETNS" resolv "$NS" 127.0.0.1

WORK=$(mktemp -d "${TMPDIR:-/tmp}/plenvix-dnsbench-XXXXXX")
trap 'rm -rf "$WORK"; cleanup' EXIT

# min median max n of the numbers in a file
stats() {
  sort -g "$1" | awk '{ v[n++] = $1 + 0 }
    END { if (n == 0) { print "- - - 0"; exit }
          m = (n % 2) ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2
          printf "%.1f %.1f %.1f %d\n", v[0], m, v[n - 1], n }'
}

# the same, to hundredths of a millisecond
stats3() {
  sort -g "$1" | awk '{ v[n++] = $1 + 0 }
    END { if (n == 0) { print "- - - 0"; exit }
          m = (n % 2) ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2
          printf "%.2f %.2f %.2f %d\n", v[0], m, v[n - 1], n }'
}

ours() { # one lookup: the stored whole milliseconds, then the exact figure
  ip netns exec "$NS" "$TOOL" -c 1 "$1" |
    sed -n 's/^result state=1 delay=\([0-9]*\) .* exact=\([0-9.]*\)$/\1 \2/p'
}

kdig_time() { # one lookup, kdig's time in ms (tenths)
  ip netns exec "$NS" kdig +retry=0 +timeout=5 @127.0.0.1 "$1" A |
    sed -n 's/^;; From .* in \([0-9.]*\) ms$/\1/p'
}
HAVE_KDIG=0
command -v kdig >/dev/null 2>&1 && HAVE_KDIG=1

theirs() {
  ip netns exec "$NS" dig +tries=1 +time=5 @127.0.0.1 "$1" A | sed -n 's/^;; Query time: \([0-9]*\) msec.*/\1/p'
}

start_standin() {
  start_peer "the DNS stand-in" scripts/peers/dns_standin.py --delay-ms "$1"
}

stop_standin() {
  stop_peer
}

echo "lookup delay in ms, $COUNT lookups each, ours and dig in turn; both ask 127.0.0.1 inside $NS"
printf '%-34s %-26s %-26s %8s %7s\n' "stand-in, name" "ours min/median/max (n)" "dig min/median/max (n)" "diff" "ratio"
diff_of() { awk -v x="$1" -v y="$2" 'BEGIN { if (x == "-" || y == "-") print "-"; else printf "%+.'"$3"'f", x - y }'; }
ratio_of() { awk -v x="$1" -v y="$2" 'BEGIN { if (x == "-" || y == "-" || y == 0) print "-"; else printf "%.2f", x / y }'; }
: >"$WORK/kdig-rows"
row() {
  local label=$1 name=$2 a1 a2 a3 an b1 b2 b3 bn
  : >"$WORK/ours"; : >"$WORK/exact"; : >"$WORK/theirs"; : >"$WORK/kdig"
  for _ in $(seq "$COUNT"); do
    ours "$name" | awk -v w="$WORK/ours" -v e="$WORK/exact" '{ print $1 >> w; print $2 >> e }'
    theirs "$name" >>"$WORK/theirs"
    if [[ $HAVE_KDIG == 1 ]]; then kdig_time "$name" >>"$WORK/kdig"; fi
  done
  read -r a1 a2 a3 an <<<"$(stats "$WORK/ours")"
  read -r b1 b2 b3 bn <<<"$(stats "$WORK/theirs")"
  printf '%-34s %-26s %-26s %8s %7s\n' "$label" "$a1/$a2/$a3 ($an)" "$b1/$b2/$b3 ($bn)" \
    "$(diff_of "$a2" "$b2" 1)" "$(ratio_of "$a2" "$b2")"
  if [[ $HAVE_KDIG == 1 ]]; then
    read -r a1 a2 a3 an <<<"$(stats3 "$WORK/exact")"
    read -r b1 b2 b3 bn <<<"$(stats3 "$WORK/kdig")"
    printf '%-34s %-26s %-26s %8s %7s\n' "$label" "$a1/$a2/$a3 ($an)" "$b1/$b2/$b3 ($bn)" \
      "$(diff_of "$a2" "$b2" 2)" "$(ratio_of "$a2" "$b2")" >>"$WORK/kdig-rows"
  fi
}

for delay in 0 10 50; do
  start_standin "$delay"
  for name in a.plenvix.test cname.plenvix.test many.plenvix.test; do
    row "+${delay} ms, $name" "$name"
  done
  stop_standin
done
echo "(medians; ratio = our median / dig's; both count whole milliseconds)"
if [[ $HAVE_KDIG == 1 ]]; then
  echo
  echo "the same lookups to a tenth of a millisecond: our exact figure and kdig's, taking turns with the above"
  printf '%-34s %-26s %-26s %8s %7s\n' "stand-in, name" "ours exact min/median/max" "kdig min/median/max (n)" "diff" "ratio"
  cat "$WORK/kdig-rows"
  echo "(medians in ms; ratio = our median / kdig's)"
else
  echo "(kdig not installed: install knot-dnsutils for a reference finer than dig's)"
fi
