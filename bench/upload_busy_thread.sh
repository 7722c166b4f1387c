#!/usr/bin/env bash
# The stored upload rate when the session's own thread is busy: the
# upload-rate session (plenvix-rateprobe) with its thread spinning B ms of
# every P ms (--busy B/P; a window thread with work of its own), against the
# same session with an idle thread and against curl, all uploading to the
# test server stand-in inside a network namespace over a veth link shaped
# with tc tbf in both directions, or left unshaped. Each round runs curl,
# the idle session and each busy load once, interleaved; the figures are
# medians over ROUNDS rounds: the stored averages, the median per-round
# ratio of each busy load to the idle session, and of the idle session to
# curl. Nothing is asserted.
#
# The client (ours and curl alike) runs on the cores CLIENT_CPUS (a taskset
# list, two cores: the session's thread and its writer each have one), the
# stand-in on STANDIN_CPU; unset, they are the least busy cores of this
# machine, measured over half a second before the bench starts. Each run's
# wall time is taken with bash's microsecond clock ($EPOCHREALTIME).
#
# Usage: bench/upload_busy_thread.sh [SECONDS] [ROUNDS] [RATE...]   (root; BUILD_DIR defaults to ./build)
#   LOADS="12/16 50/100" to choose the busy loads (B/P in milliseconds)
#   e.g. bench/upload_busy_thread.sh 4 5 1gbit 100mbit unshaped
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath -m "${BUILD_DIR:-$ROOT/build}")
cd "$ROOT"
SECONDS_PER_RUN=${1:-4}
ROUNDS=${2:-5}
shift $(( $# > 2 ? 2 : $# )) || true
RATES=("$@")
[ ${#RATES[@]} -gt 0 ] || RATES=(1gbit 100mbit unshaped)
read -r -a LOAD_LIST <<<"${LOADS:-5/16 12/16 50/100 200/1000}"
UNSHAPED_BYTES=${UNSHAPED_BYTES:-2000000000}
[ "$(nproc)" -ge 3 ] || { echo "needs three cores" >&2; exit 2; }

# The N least busy cores over half a second, most idle first.
idle_cores() {
  local n=$1 a b
  a=$(grep '^cpu[0-9]' /proc/stat)
  sleep 0.5
  b=$(grep '^cpu[0-9]' /proc/stat)
  paste <(echo "$a") <(echo "$b") | awk -v half=11 '{
      busy = 0; for (i = 2; i <= 11; i++) if (i != 5 && i != 6) busy += $(i + half) - $i
      print substr($1, 4), busy }' | sort -k2,2n -k1,1n | head -n "$n" | awk '{ print $1 }'
}
if [ -z "${CLIENT_CPUS:-}" ] || [ -z "${STANDIN_CPU:-}" ]; then
  mapfile -t FREE < <(idle_cores 3)
  CLIENT_CPUS=${CLIENT_CPUS:-${FREE[0]},${FREE[1]}}
  STANDIN_CPU=${STANDIN_CPU:-${FREE[2]}}
fi
export STANDIN_CPUS=$STANDIN_CPU
NS_SUFFIX=busybench
source bench/lib/rate_standin.sh
source bench/lib/median.sh

# One timed run: "bits_per_second wall_seconds state".
timed() {
  local t0 t1 out
  t0=$EPOCHREALTIME
  out=$("$@" 2>/dev/null || true)
  t1=$EPOCHREALTIME
  awk -v o="$out" -v a="$t0" -v b="$t1" 'BEGIN { printf "%s %.6f\n", o, b - a }'
}
ours() { # SIZE [B/P] -> "avg_bps wall state"
  local busy=()
  [ -z "${2:-}" ] || busy=(--busy "$2")
  timed sh -c 'taskset -c "$0" "$@" | sed -n "s/.*state=\([0-9]*\).*avg_bps=\([0-9]*\).*/\2 \1/p"' \
    "$CLIENT_CPUS" "$TOOL" --timeout $(( SECONDS_PER_RUN * 4 )) --size "$1" "${busy[@]}" upload "$BASE/upload" \
    | awk '{ print $1, $3, $2 }'
}
curl_upload() { # SIZE -> "bps wall 1"
  truncate -s "$1" "$WORK/body"
  cat "$WORK/body" >/dev/null
  timed taskset -c "$CLIENT_CPUS" curl -s -o /dev/null -H 'Content-Type: application/x-www-form-urlencode' \
    -H 'Expect:' -X POST -T "$WORK/body" -w '%{speed_upload}\n' "$BASE/upload" \
    | awk '{ printf "%.0f %s 1\n", $1 * 8, $2 }'
}
mbit() { median | awk '{ if ($1 == "-") print "-"; else printf "%.2f", $1 / 1e6 }'; }
ratio3() { median | awk '{ if ($1 == "-") print "-"; else printf "%.3f", $1 }'; }

echo "client on cores $CLIENT_CPUS, stand-in on core $STANDIN_CPU; loads: ${LOAD_LIST[*]}"
for RATE in "${RATES[@]}"; do
  if [ "$RATE" = unshaped ]; then
    ip netns exec "$NS" tc qdisc del dev "$IF_PEER" root 2>/dev/null || true
    tc qdisc del dev "$IF_HOST" root 2>/dev/null || true
    SIZE=$UNSHAPED_BYTES
  else
    bash "$NETNS" rate "$NS" "$IF_PEER" "$RATE"
    bash "$NETNS" rate host "$IF_HOST" "$RATE"
    SIZE=$(( $(bits_of "$RATE") / 8 * SECONDS_PER_RUN ))
    [ "$SIZE" -le 2147483647 ] || SIZE=2147483647
  fi
  rm -f "$WORK"/r.*
  for round in $(seq "$ROUNDS"); do
    read -r c cw _ <<<"$(curl_upload "$SIZE")"
    read -r i iw is <<<"$(ours "$SIZE")"
    echo "${c:-0}" >>"$WORK/r.curl"; echo "${i:-0}" >>"$WORK/r.idle"
    awk -v x="${i:-0}" -v y="${c:-0}" 'BEGIN { if (y > 0) printf "%.4f\n", x / y }' >>"$WORK/r.idle_curl"
    line=$(printf '  %-8s round %-2d curl %9.2f (%.2fs)  idle %9.2f (%.2fs, state %s)' "$RATE" "$round" \
           "$(awk -v x="${c:-0}" 'BEGIN { print x / 1e6 }')" "${cw:-0}" "$(awk -v x="${i:-0}" 'BEGIN { print x / 1e6 }')" "${iw:-0}" "${is:--}")
    for L in "${LOAD_LIST[@]}"; do
      key=${L//\//_}
      read -r b bw bs <<<"$(ours "$SIZE" "$L")"
      echo "${b:-0}" >>"$WORK/r.$key"
      awk -v x="${b:-0}" -v y="${i:-0}" 'BEGIN { if (y > 0) printf "%.4f\n", x / y }' >>"$WORK/r.${key}_idle"
      line="$line  $L $(awk -v x="${b:-0}" 'BEGIN { printf "%.2f", x / 1e6 }') (${bs:--})"
    done
    echo "$line"
  done
  printf '%-9s %-10s %12s %14s\n' "$RATE" "thread" "Mbit/s" "ratio"
  printf '%-9s %-10s %12s %14s\n' "" "curl" "$(mbit <"$WORK/r.curl")" ""
  printf '%-9s %-10s %12s %14s\n' "" "idle" "$(mbit <"$WORK/r.idle")" "$(ratio3 <"$WORK/r.idle_curl")x curl"
  for L in "${LOAD_LIST[@]}"; do
    key=${L//\//_}
    printf '%-9s %-10s %12s %14s\n' "" "busy $L" "$(mbit <"$WORK/r.$key")" "$(ratio3 <"$WORK/r.${key}_idle")x idle"
  done
done
echo "medians of ${ROUNDS} interleaved rounds; ours: the stored average (UPAVGRATE); curl: speed_upload;"
echo "ratio: median of the per-round ratios; busy B/P: the session's thread spins B ms of every P ms; tc tbf on both ends (unshaped: no qdisc)"
