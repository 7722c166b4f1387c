#!/usr/bin/env bash
# Compares the HTTP download and upload rates our rate sessions measure
# (plenvix-rateprobe: the download-rate and upload-rate sessions as a task
# runs them, with their result rows) with what curl measures, against the
# same test server stand-in inside a network namespace, over a veth link
# shaped with tc tbf in both directions, or left unshaped ("unshaped":
# unshaped, 20 Mbit/s and 100 Mbit/s unless told otherwise). Both move the
# same number of bytes, sized to take about SECONDS at the shaped rate;
# unshaped, UNSHAPED_BYTES (2 GB: the most an upload target may name). The rounds alternate (ours, curl, ours, ...);
# prints each round's figures as it ends (indented), then the median rate of
# each and the median of the per-round ratios; nothing is asserted. Rounds
# on a fast unshaped link swing widely: take 9 or more to settle a median.
#
# Usage: bench/rate_vs_curl.sh [SECONDS] [ROUNDS] [RATE...]   (root; BUILD_DIR defaults to ./build of this checkout)
#   e.g. bench/rate_vs_curl.sh 8 9 unshaped 20mbit 100mbit
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# BUILD_DIR: absolute, or relative to the folder the bench is started in.
BUILD_DIR=$(realpath -m "${BUILD_DIR:-$ROOT/build}")
cd "$ROOT"
SECONDS_PER_RUN=${1:-8}
ROUNDS=${2:-5}
shift $(( $# > 2 ? 2 : $# )) || true
RATES=("$@")
[ ${#RATES[@]} -gt 0 ] || RATES=(unshaped 20mbit 100mbit)
UNSHAPED_BYTES=${UNSHAPED_BYTES:-2000000000}
NS_SUFFIX=ratebench
source bench/lib/rate_standin.sh

ours_download() { # SIZE -> "avg_bps max_bps"
  "$TOOL" --timeout $(( SECONDS_PER_RUN * 4 )) download "$BASE/download/$1" 2>/dev/null \
    | sed -n 's/.*avg_bps=\([0-9]*\) max_bps=\([0-9]*\).*/\1 \2/p'
}
ours_upload() {
  "$TOOL" --timeout $(( SECONDS_PER_RUN * 4 )) --size "$1" upload "$BASE/upload" 2>/dev/null \
    | sed -n 's/.*avg_bps=\([0-9]*\) max_bps=\([0-9]*\).*/\1 \2/p'
}
# curl's average in bits per second (its speed is bytes per second over the whole
# transfer); its upload streams the file (-T: --data-binary would read 2 GB into memory first)
curl_download() {
  curl -s -o /dev/null -w '%{speed_download}\n' "$BASE/download/$1" | awk '{ printf "%.0f\n", $1 * 8 }'
}
curl_upload() {
  truncate -s "$1" "$WORK/body"
  # Read once before curl's run, so that no round of curl's pays for the
  # page cache filling with the sparse file's zeros.
  cat "$WORK/body" >/dev/null
  curl -s -o /dev/null -H 'Content-Type: application/x-www-form-urlencode' -H 'Expect:' -X POST -T "$WORK/body" \
       -w '%{speed_upload}\n' "$BASE/upload" | awk '{ printf "%.0f\n", $1 * 8 }'
}
source bench/lib/median.sh
mbit() { median | awk '{ if ($1 == "-") print "-"; else printf "%.2f", $1 / 1e6 }'; }

printf '%-10s %-9s %12s %12s %12s %7s %10s %9s\n' "shaped" "direction" "ours Mbit/s" "peak Mbit/s" "curl Mbit/s" "ratio" "peak/wire" "bytes"
for RATE in "${RATES[@]}"; do
  if [ "$RATE" = unshaped ]; then
    ip netns exec "$NS" tc qdisc del dev "$IF_PEER" root 2>/dev/null || true
    tc qdisc del dev "$IF_HOST" root 2>/dev/null || true
    SIZE=$UNSHAPED_BYTES
  else
    bash "$NETNS" rate "$NS" "$IF_PEER" "$RATE"  # server to us: the download
    bash "$NETNS" rate host "$IF_HOST" "$RATE"   # us to the server: the upload
    SIZE=$(( $(bits_of "$RATE") / 8 * SECONDS_PER_RUN ))
  fi
  for DIR in download upload; do
    : >"$WORK/ours"; : >"$WORK/peak"; : >"$WORK/curl"; : >"$WORK/ratio"
    for round in $(seq "$ROUNDS"); do
      read -r avg peak <<<"$(ours_$DIR "$SIZE")"
      theirs=$(curl_$DIR "$SIZE")
      echo "${avg:-0}" >>"$WORK/ours"; echo "${peak:-0}" >>"$WORK/peak"; echo "${theirs:-0}" >>"$WORK/curl"
      awk -v x="${avg:-0}" -v y="${theirs:-0}" 'BEGIN { if (y > 0) printf "%.4f\n", x / y }' >>"$WORK/ratio"
      awk -v r="$RATE" -v d="$DIR" -v n="$round" -v x="${avg:-0}" -v p="${peak:-0}" -v y="${theirs:-0}" 'BEGIN {
        printf "  %-8s %-9s round %-3d %12.2f %12.2f %12.2f %7s\n", r, d, n, x / 1e6, p / 1e6, y / 1e6,
               (y > 0 ? sprintf("%.3f", x / y) : "-") }'
    done
    a=$(mbit <"$WORK/ours"); p=$(mbit <"$WORK/peak"); c=$(mbit <"$WORK/curl")
    pmax=$(awk '{ if ($1 > m) m = $1 } END { printf "%.0f", m }' "$WORK/peak")
    printf '%-10s %-9s %12s %12s %12s %7s %10s %9s\n' "$RATE" "$DIR" "$a" "$p" "$c" \
      "$(median <"$WORK/ratio" | awk '{ if ($1 == "-") print "-"; else printf "%.3f", $1 }')" \
      "$(awk -v x="$pmax" -v w="$(bits_of "$RATE")" 'BEGIN { if (w > 0) printf "%.3f", x / w; else print "-" }')" "$SIZE"
  done
done
echo "tc tbf on both ends of one veth link into a namespace (unshaped: no qdisc of ours); medians of ${ROUNDS} interleaved rounds; ratio = median of ours / curl per round;"
echo "ours: the stored average of the whole transfer (and the largest one-second sample); curl: speed_download/speed_upload"
echo "peak/wire: the largest stored peak of all rounds over the shaped rate (above 1.000: bytes counted before they left)"
