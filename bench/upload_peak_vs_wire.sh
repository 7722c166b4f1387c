#!/usr/bin/env bash
# The stored upload peak against the payload the link can carry: our
# upload-rate session (plenvix-rateprobe, as a task runs it) sends a body to
# the test server stand-in inside a network namespace over a veth link
# shaped with tc tbf, interleaved round by round with curl sending the same
# body as the reference, at each shaped rate in turn (20 and 100 Mbit/s
# unless told otherwise).
#
# The link's payload ceiling is the best whole-transfer average of ours and
# curl's over the rounds of that rate: a stored peak above it counted bytes
# in a second before the link carried them. Printed beside it: the frame
# ceiling (the shaped rate times the payload share of a full frame: MTU - 52
# bytes of IP and TCP headers with timestamps, of MTU + 14 bytes on the
# wire), and the most payload the bucket lets through in one second (the
# frame ceiling plus the bucket's burst, which a sampled second may start
# with). Prints, per rate: the median and the largest peak, the three
# ceilings, the largest peak over each, and the median of our average over
# curl's. Nothing is asserted.
#
# Usage: bench/upload_peak_vs_wire.sh [SECONDS] [ROUNDS] [RATE...]   (root; BUILD_DIR defaults to ./build)
#   e.g. bench/upload_peak_vs_wire.sh 6 7 20mbit 100mbit
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath -m "${BUILD_DIR:-$ROOT/build}")
cd "$ROOT"
SECONDS_PER_RUN=${1:-6}
ROUNDS=${2:-7}
shift $(( $# < 2 ? $# : 2 ))
RATES=("$@")
[ ${#RATES[@]} -gt 0 ] || RATES=(20mbit 100mbit)
NS_SUFFIX=uppeak
source bench/lib/rate_standin.sh
source bench/lib/median.sh

MTU=$(cat "/sys/class/net/$IF_HOST/mtu")
mb() { awk -v x="$1" 'BEGIN { printf "%.2f Mb", x / 1e6 }'; }
: >"$WORK/summary"

for RATE in "${RATES[@]}"; do
  bash "$NETNS" rate "$NS" "$IF_PEER" "$RATE"
  bash "$NETNS" rate host "$IF_HOST" "$RATE"   # us to the server: the upload
  WIRE=$(bits_of "$RATE")
  FRAME=$(awk -v w="$WIRE" -v m="$MTU" 'BEGIN { printf "%.0f", w * (m - 52) / (m + 14) }')
  BURST=$(tc -j qdisc show dev "$IF_HOST" | sed -n 's/.*"burst":\([0-9]*\).*/\1/p')
  WINDOW=$(awk -v w="$WIRE" -v b="${BURST:-0}" -v m="$MTU" 'BEGIN { printf "%.0f", (w + 8 * b) * (m - 52) / (m + 14) }')
  SIZE=$(( WIRE / 8 * SECONDS_PER_RUN ))
  truncate -s "$SIZE" "$WORK/body"

  echo "== $RATE"
  : >"$WORK/peak"; : >"$WORK/avg"; : >"$WORK/curl"
  for round in $(seq "$ROUNDS"); do
    line=$("$TOOL" --timeout $(( SECONDS_PER_RUN * 4 )) --size "$SIZE" upload "$BASE/upload" 2>/dev/null || true)
    avg=$(sed -n 's/.*avg_bps=\([0-9]*\).*/\1/p' <<<"$line")
    peak=$(sed -n 's/.*max_bps=\([0-9]*\).*/\1/p' <<<"$line")
    c=$(curl -s -o /dev/null -H 'Content-Type: application/x-www-form-urlencode' --data-binary "@$WORK/body" \
          -w '%{speed_upload}\n' "$BASE/upload" | awk '{ printf "%.0f\n", $1 * 8 }')
    echo "${peak:-0}" >>"$WORK/peak"; echo "${avg:-0}" >>"$WORK/avg"; echo "${c:-0}" >>"$WORK/curl"
    printf 'round %d: ours avg %s, peak %s; curl avg %s\n' "$round" "$(mb "${avg:-0}")" "$(mb "${peak:-0}")" \
      "$(mb "${c:-0}")"
  done

  pmed=$(median <"$WORK/peak"); pmax=$(sort -g "$WORK/peak" | tail -1)
  amed=$(median <"$WORK/avg"); cmed=$(median <"$WORK/curl")
  ceiling=$(cat "$WORK/avg" "$WORK/curl" | sort -g | tail -1)
  printf '%-9s %6s %10s %10s %10s %10s %10s %9s %9s %9s %9s\n' "$RATE" "$ROUNDS" "$(mb "$pmed")" "$(mb "$pmax")" \
    "$(mb "$ceiling")" "$(mb "$FRAME")" "$(mb "$WINDOW")" \
    "$(awk -v x="$pmax" -v c="$ceiling" 'BEGIN { printf "%.4f", x / c }')" \
    "$(awk -v x="$pmax" -v c="$FRAME" 'BEGIN { printf "%.4f", x / c }')" \
    "$(awk -v x="$pmax" -v c="$WINDOW" 'BEGIN { printf "%.4f", x / c }')" \
    "$(awk -v x="$amed" -v y="$cmed" 'BEGIN { if (y > 0) printf "%.3f", x / y; else print "-" }')" >>"$WORK/summary"
done

echo
printf '%-9s %6s %10s %10s %10s %10s %10s %9s %9s %9s %9s\n' shaped rounds "peak med" "peak max" "ceiling" \
  "frame" "1 s window" "max/ceil" "max/frame" "max/1s" "ours/curl"
cat "$WORK/summary"
echo "tc tbf on both ends of one veth link (MTU $MTU); body = $SECONDS_PER_RUN s at the shaped rate; ours and curl"
echo "interleaved, $ROUNDS rounds per rate. ceiling: the best average of ours and curl's at that rate; frame: the"
echo "shaped rate x (MTU - 52) / (MTU + 14); 1 s window: the frame ceiling plus the bucket's burst. peak: the stored"
echo "upload peak (the fastest sampled second); above 1.000 would be bytes counted in a second before the link carried"
echo "them (a peer acknowledges every second segment, so a second's count may differ by one such step)."
