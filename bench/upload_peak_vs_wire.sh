#!/usr/bin/env bash
# The stored upload peak against the rate of the wire it crossed: our
# upload-rate session (plenvix-rateprobe, as a task runs it) sends a body to
# the test server stand-in inside a network namespace over a veth link
# shaped with tc tbf (20 Mbit/s unless told otherwise), interleaved round by
# round with curl sending the same body as the reference. A peak sample is
# a rate the link really carried only when it is at most the shaped rate
# (which also carries the IP and TCP headers, so the payload peaks a few
# per cent below it). Prints, over the rounds: the median and the largest
# peak over the wire rate, and the median of our stored average over
# curl's. Nothing is asserted.
#
# Usage: bench/upload_peak_vs_wire.sh [SECONDS] [ROUNDS] [RATE]   (root; BUILD_DIR defaults to ./build)
#   e.g. bench/upload_peak_vs_wire.sh 6 7 20mbit
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath -m "${BUILD_DIR:-$ROOT/build}")
cd "$ROOT"
SECONDS_PER_RUN=${1:-6}
ROUNDS=${2:-7}
RATE=${3:-20mbit}
NS_SUFFIX=uppeak
source bench/lib/rate_standin.sh

bash "$NETNS" rate "$NS" "$IF_PEER" "$RATE"
bash "$NETNS" rate host "$IF_HOST" "$RATE"   # us to the server: the upload
WIRE=$(bits_of "$RATE")
SIZE=$(( WIRE / 8 * SECONDS_PER_RUN ))
truncate -s "$SIZE" "$WORK/body"

source bench/lib/median.sh

: >"$WORK/peak"; : >"$WORK/avg"; : >"$WORK/curl"
for round in $(seq "$ROUNDS"); do
  line=$("$TOOL" --timeout $(( SECONDS_PER_RUN * 4 )) --size "$SIZE" upload "$BASE/upload" 2>/dev/null || true)
  avg=$(sed -n 's/.*avg_bps=\([0-9]*\).*/\1/p' <<<"$line")
  peak=$(sed -n 's/.*max_bps=\([0-9]*\).*/\1/p' <<<"$line")
  c=$(curl -s -o /dev/null -H 'Content-Type: application/x-www-form-urlencode' --data-binary "@$WORK/body" \
        -w '%{speed_upload}\n' "$BASE/upload" | awk '{ printf "%.0f\n", $1 * 8 }')
  echo "${peak:-0}" >>"$WORK/peak"; echo "${avg:-0}" >>"$WORK/avg"; echo "${c:-0}" >>"$WORK/curl"
  printf 'round %d: ours avg %.2f Mbit/s, peak %.2f Mbit/s (%.3f x wire); curl avg %.2f Mbit/s\n' "$round" \
    "$(awk -v x="${avg:-0}" 'BEGIN { print x / 1e6 }')" "$(awk -v x="${peak:-0}" 'BEGIN { print x / 1e6 }')" \
    "$(awk -v x="${peak:-0}" -v w="$WIRE" 'BEGIN { print x / w }')" "$(awk -v x="${c:-0}" 'BEGIN { print x / 1e6 }')"
done

pmed=$(median <"$WORK/peak"); pmax=$(sort -g "$WORK/peak" | tail -1)
amed=$(median <"$WORK/avg"); cmed=$(median <"$WORK/curl")
echo
printf '%-10s %7s %12s %12s %13s %12s %12s %10s\n' shaped rounds "peak med" "peak max" "peak/wire med" "peak/wire max" "ours avg med" "ours/curl"
printf '%-10s %7s %12s %12s %13s %12s %12s %10s\n' "$RATE" "$ROUNDS" \
  "$(awk -v x="$pmed" 'BEGIN { printf "%.2f Mb", x / 1e6 }')" "$(awk -v x="$pmax" 'BEGIN { printf "%.2f Mb", x / 1e6 }')" \
  "$(awk -v x="$pmed" -v w="$WIRE" 'BEGIN { printf "%.3f", x / w }')" "$(awk -v x="$pmax" -v w="$WIRE" 'BEGIN { printf "%.3f", x / w }')" \
  "$(awk -v x="$amed" 'BEGIN { printf "%.2f Mb", x / 1e6 }')" "$(awk -v x="$amed" -v y="$cmed" 'BEGIN { if (y > 0) printf "%.3f", x / y; else print "-" }')"
echo "tc tbf $RATE on both ends of one veth link; body $SIZE bytes; ours and curl interleaved, medians of $ROUNDS rounds"
echo "peak: the stored upload peak (the fastest sampled interval); above 1.000 x wire would be bytes counted before they left"
