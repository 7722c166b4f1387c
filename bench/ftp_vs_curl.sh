#!/usr/bin/env bash
# Compares the download rate of our FTP transfer controller (plenvix-ftpget,
# POCO in the FTP module on its worker thread, as the FTP probes run it) with
# curl ftp:// against the same pyftpdlib server (scripts/peers/ftp_peer.py) inside a
# network namespace, over a veth link shaped with tc tbf in both directions
# (20 Mbit/s and 100 Mbit/s unless told otherwise), in passive and active
# mode. The file is sized to take about SECONDS at the shaped rate; the two
# tools take turns, and their median rates are compared. (On an unshaped
# loopback link both would only measure memory copies.) Prints; nothing is
# asserted.
#
# Usage: bench/ftp_vs_curl.sh [SECONDS] [ROUNDS] [RATE...]   (root; BUILD_DIR defaults to ./build of this checkout)
#   e.g. bench/ftp_vs_curl.sh 4 3 20mbit 100mbit
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# BUILD_DIR: absolute, or relative to the folder the bench is started in.
BUILD_DIR=$(realpath -m "${BUILD_DIR:-$ROOT/build}")
cd "$ROOT"
SECONDS_PER_RUN=${1:-4}
ROUNDS=${2:-3}
shift $(( $# > 2 ? 2 : $# )) || true
RATES=("$@")
[ ${#RATES[@]} -gt 0 ] || RATES=(20mbit 100mbit)
TOOL="$BUILD_DIR/tests/plenvix-ftpget"
# The tool's FTP client is a module, built beside the application.
export PLENVIX_MODULE_DIR="${PLENVIX_MODULE_DIR:-$BUILD_DIR/src/app}"
PEER=scripts/peers/ftp_peer.py
PEER_PID=""

[ -x "$TOOL" ] || { echo "build first: $TOOL is missing" >&2; exit 2; }
[ -f "$PLENVIX_MODULE_DIR/libplenvix-ftp.so" ] || { echo "build first: $PLENVIX_MODULE_DIR/libplenvix-ftp.so is missing" >&2; exit 2; }
/usr/bin/python3 -c "import pyftpdlib" 2>/dev/null || { echo "python3-pyftpdlib is not installed" >&2; exit 2; }

stop_peer() {
  if [ -n "$PEER_PID" ]; then kill "$PEER_PID" 2>/dev/null || true; wait "$PEER_PID" 2>/dev/null || true; fi
  PEER_PID=""
}
bench_stop() { stop_peer; }
NS_SUFFIX=ftpbench
source bench/lib/shaped_netns.sh
PORT=2121

# start_peer SIZE: the FTP peer inside the namespace, serving pub/file.bin of SIZE bytes
start_peer() {
  rm -rf "$WORK/root" "$WORK/peer.out"
  ip netns exec "$NS" /usr/bin/python3 "$PEER" --host "$ADDR" --port "$PORT" --root "$WORK/root" \
      --user bench:bench --file "pub/file.bin=$1" >"$WORK/peer.out" 2>/dev/null &
  PEER_PID=$!
  for _ in $(seq 200); do grep -q READY "$WORK/peer.out" 2>/dev/null && return 0; sleep 0.05; done
  echo "the FTP peer did not start" >&2; exit 1
}

# ours MODE: the rate in bytes per second (from before the connection)
ours() {
  local flag=""
  [ "$1" = active ] && flag="--active"
  "$TOOL" --user bench --password bench $flag "$ADDR" "$PORT" /pub/file.bin 2>/dev/null \
    | sed -n 's/.*total_rate=\([0-9.]*\).*/\1/p'
}

theirs() {
  local flag=()
  [ "$1" = active ] && flag=(-P -)
  curl -s -o /dev/null "${flag[@]}" -w '%{speed_download}\n' "ftp://bench:bench@$ADDR:$PORT/pub/file.bin"
}

# the median of the numbers in a file, in Mbit/s
median_mbit() {
  sort -g "$1" | awk '{ v[n++] = $1 * 8 / 1e6 }
    END { if (n == 0) { print "-"; exit }
          printf "%.2f", (n % 2) ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2 }'
}

printf '%-10s %-8s %12s %12s %7s %10s\n' "shaped" "mode" "ours Mbit/s" "curl Mbit/s" "ratio" "bytes"
for RATE in "${RATES[@]}"; do
  bash "$NETNS" rate "$NS" "$IF_PEER" "$RATE"
  bash "$NETNS" rate host "$IF_HOST" "$RATE"
  SIZE=$(( $(bits_of "$RATE") / 8 * SECONDS_PER_RUN ))
  start_peer "$SIZE"
  for MODE in passive active; do
    : >"$WORK/ours"; : >"$WORK/curl"
    for _ in $(seq "$ROUNDS"); do
      ours "$MODE" >>"$WORK/ours"
      theirs "$MODE" >>"$WORK/curl"
    done
    a=$(median_mbit "$WORK/ours"); c=$(median_mbit "$WORK/curl")
    printf '%-10s %-8s %12s %12s %7s %10s\n' "$RATE" "$MODE" "$a" "$c" \
      "$(awk -v x="$a" -v y="$c" 'BEGIN { if (x == "-" || y == "-" || y == 0) print "-"; else printf "%.3f", x / y }')" "$SIZE"
  done
  stop_peer
done
echo "tc tbf on both ends of one veth link into a namespace; median of ${ROUNDS} turns each (ours, then curl);"
echo "ratio = ours / curl; both rates include connect and login"
