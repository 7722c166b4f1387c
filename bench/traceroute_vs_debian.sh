#!/usr/bin/env bash
# Compares our traceroute engine (plenvix-traceroute) with the traceroute
# command (Debian's package) on the same path in the same run: a chain of
# router namespaces, source - r1 - r2 - r3 - destination, with r2 silent
# (it drops the ICMP time-exceeded it sends). Prints the hop addresses of
# both, the per-hop times averaged over the runs, and the time of a whole
# trace. Both send one probe per TTL, one at a time; traceroute waits 1 s
# for a silent hop, our engine 0.1 s.
#
# Usage: bench/traceroute_vs_debian.sh [RUNS]   (root; BUILD_DIR defaults to ./build of this checkout)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# BUILD_DIR: absolute, or relative to the folder the bench is started in.
BUILD_DIR=$(realpath -m "${BUILD_DIR:-$ROOT/build}")
cd "$ROOT"
RUNS=${1:-10}
TOOL="$BUILD_DIR/tests/plenvix-traceroute"
NETNS=scripts/peers/netns.sh
NODES=(src r1 r2 r3 dst)

[ -x "$TOOL" ] || { echo "build first: $TOOL is missing" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces)" >&2; exit 2; }
command -v traceroute >/dev/null || { echo "traceroute is not installed" >&2; exit 2; }

export PLENVIX_NETNS_OWNER=$$
ns() { echo "plx-$$-bt$1"; }
cleanup() {
  for i in 4 3 2 1 0; do bash "$NETNS" down "$(ns $i)" >/dev/null 2>&1 || true; done
}
trap cleanup EXIT

for i in 0 1 2 3 4; do
  bash "$NETNS" up "$(ns $i)"
  ip netns exec "$(ns $i)" sysctl -qw net.ipv4.icmp_ratelimit=0
done
for i in 1 2 3; do bash "$NETNS" forward "$(ns $i)" on; done
declare -a A B SUBNET
for i in 0 1 2 3; do
  read -r _ A[$i] _ B[$i] SUBNET[$i] <<<"$(bash "$NETNS" link "$(ns $i)" "$(ns $((i + 1)))")"
done
for i in 0 1 2 3 4; do
  [ "$i" -gt 0 ] && bash "$NETNS" route "$(ns $i)" default "${A[$((i - 1))]}"
  for ((l = i + 1; l < 4; l++)); do bash "$NETNS" route "$(ns $i)" "${SUBNET[$l]}" "${B[$i]}"; done
done
bash "$NETNS" nft "$(ns 2)" 'table inet silent {
  chain out {
    type filter hook output priority 0; policy accept;
    icmp type time-exceeded drop
  }
}'
DEST=${B[3]}

now_ms() { date +%s%3N; }
ours_file=$(mktemp); theirs_file=$(mktemp)
trap 'rm -f "$ours_file" "$theirs_file"; cleanup' EXIT
ours_total=0; theirs_total=0
for ((run = 0; run < RUNS; run++)); do
  t0=$(now_ms)
  ip netns exec "$(ns 0)" "$TOOL" -m 30 "$DEST" | awk '/^hop / { print $2, $3, $4 }' >>"$ours_file"
  t1=$(now_ms)
  ip netns exec "$(ns 0)" traceroute -n -q 1 -N 1 -w 1 -m 30 "$DEST" \
    | awk 'NR > 1 { if ($2 == "*") print $1, "*", 0; else print $1, $2, $3 }' >>"$theirs_file"
  t2=$(now_ms)
  ours_total=$((ours_total + t1 - t0)); theirs_total=$((theirs_total + t2 - t1))
done

summary() {
  awk '{ addr[$1] = $2; sum[$1] += $3; n[$1]++; if ($1 > max) max = $1 }
       END { for (t = 1; t <= max; t++) printf "%d %s %.3f\n", t, addr[t], sum[t] / n[t] }' "$1"
}
printf '%-4s %-16s %-12s %-16s %-12s\n' "ttl" "ours" "ours ms" "traceroute" "theirs ms"
join -a1 -a2 -e - -o 0,1.2,1.3,2.2,2.3 <(summary "$ours_file") <(summary "$theirs_file") \
  | while read -r ttl a at b bt; do printf '%-4s %-16s %-12s %-16s %-12s\n' "$ttl" "$a" "$at" "$b" "$bt"; done
printf 'whole trace, average of %d runs: ours %d ms, traceroute %d ms\n' "$RUNS" \
  $((ours_total / RUNS)) $((theirs_total / RUNS))
