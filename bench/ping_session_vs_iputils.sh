#!/usr/bin/env bash
# Compares the average delay that the ping test's session measures
# (plenvix-pingsession: the session's own unrounded average) with the
# average of iputils ping, for the same peer in the same run: a namespace
# peer answered by its kernel, and the same peer answered 20 ms and 100 ms
# late on purpose by plenvix-late-echo (this kernel has no netem, so the
# delay comes from a peer of the bench's own, timed from the kernel's
# arrival stamp of each request so its own wake-up adds nothing). The two tools
# take turns, ROUNDS rounds of COUNT echoes each, and the medians of the
# rounds' averages are compared; the goal is a difference within 0.5 ms.
#
# With HELPER=1 the session also runs as user nobody in a namespace that
# refuses ICMP datagram sockets, so its echoes go through the echo helper
# (a copy of plenvix-icmp-helper given cap_net_raw), in turn with the others.
#
# Usage: bench/ping_session_vs_iputils.sh [ROUNDS] [COUNT]
#        (root; BUILD_DIR defaults to ./build of this checkout)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# BUILD_DIR: absolute, or relative to the folder the bench is started in.
BUILD_DIR=$(realpath -m "${BUILD_DIR:-$ROOT/build}")
cd "$ROOT"
ROUNDS=${1:-7}
COUNT=${2:-10}
TOOL="$BUILD_DIR/tests/plenvix-pingsession"
LATE=${LATE:-"$BUILD_DIR/tests/plenvix-late-echo"}
NS_SUFFIX=pingbench
source bench/lib/echo_peer.sh
[ -x "$LATE" ] || { echo "build first: $LATE is missing" >&2; exit 2; }

# The peer's echoes answered DELAY ms after their arrival.
start_late_echo() {
  rm -f "$READY"
  ip netns exec "$NS" "$LATE" --delay-ms "$1" --ready-file "$READY" &
  PEER_PID=$!
  for _ in $(seq 100); do [ -e "$READY" ] && return 0; sleep 0.05; done
  echo "plenvix-late-echo did not start" >&2; exit 1
}

HELPER_COPY=""
if [ "${HELPER:-0}" = 1 ]; then
  command -v setcap >/dev/null && command -v setpriv >/dev/null || { echo "HELPER=1 needs setcap and setpriv" >&2; exit 2; }
  HELPER_DIR=$(mktemp -d)
  chmod 0755 "$HELPER_DIR"
  HELPER_COPY="$HELPER_DIR/plenvix-icmp-helper"
  cp "$BUILD_DIR/src/app/plenvix-icmp-helper" "$HELPER_COPY"
  setcap cap_net_raw+ep "$HELPER_COPY"
  trap 'cleanup; rm -rf "$HELPER_DIR"' EXIT
fi

# One round's average delay in ms ("-" when nothing was answered).
ours() {
  "$TOOL" -c "$COUNT" -s 64 "$1" | awk '/^result / { for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] } print (v["answered"] > 0 ? v["exact"] : "-") }'
}

# The same as user nobody inside the peer's namespace, where datagram ICMP
# sockets are refused: the echoes go through the helper.
ours_helper() {
  ip netns exec "$NS" setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all \
    env PLENVIX_ICMP_HELPER="$HELPER_COPY" "$TOOL" -c "$COUNT" -s 64 "$1" |
    awk '/^result / { for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] } print (v["answered"] > 0 ? v["exact"] : "-") }'
}

theirs() {
  ping -n -q -c "$COUNT" -i 0.2 -s 56 -W 3 "$1" | sed -n 's|^rtt [^=]*= [0-9.]*/\([0-9.]*\)/.*|\1|p' | grep . || echo -
}

median() {
  tr ' ' '\n' | grep -v '^-\?$' | sort -g | awk '{ v[n++] = $1 } END { if (n == 0) print "-"; else if (n % 2) printf "%.3f", v[int(n / 2)]; else printf "%.3f", (v[n / 2 - 1] + v[n / 2]) / 2 }'
}

printf '%-26s %-18s %-18s %-10s %s\n' "peer" "session median ms" "iputils median ms" "diff ms" "rounds"
measure() {
  local label=$1 peer=$2 a="" b="" h=""
  for _ in $(seq "$ROUNDS"); do
    a="$a $(ours "$peer")"
    b="$b $(theirs "$peer")"
    [ -n "$HELPER_COPY" ] && h="$h $(ours_helper "$peer")"
  done
  local ma mb
  ma=$(echo "$a" | median)
  mb=$(echo "$b" | median)
  printf '%-26s %-18s %-18s %-10s %s\n' "$label" "$ma" "$mb" \
    "$(awk -v x="$ma" -v y="$mb" 'BEGIN { if (x == "-" || y == "-") print "-"; else printf "%+.3f", x - y }')" "$ROUNDS x $COUNT"
  if [ -n "$HELPER_COPY" ]; then
    local mh
    mh=$(echo "$h" | median)
    printf '%-26s %-18s %-18s %-10s %s\n' "  through the helper" "$mh" "$mb" \
      "$(awk -v x="$mh" -v y="$mb" 'BEGIN { if (x == "-" || y == "-") print "-"; else printf "%+.3f", x - y }')" "$ROUNDS x $COUNT"
  fi
}

[ -z "$HELPER_COPY" ] || bash "$NETNS" ping-group "$NS" 1 0
bash "$NETNS" echo-ignore "$NS" off
measure "namespace peer (kernel)" "$PEER"
bash "$NETNS" echo-ignore "$NS" on
for delay in 20 100; do
  start_late_echo "$delay"
  measure "late peer +$delay ms" "$PEER"
  stop_peer
done
