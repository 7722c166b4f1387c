#!/usr/bin/env bash
# CPU per byte of the download-rate and upload-rate sessions
# (plenvix-rateprobe) against curl, both moving the same bytes to or from
# the test server stand-in in a network namespace behind an unshaped veth
# link (2 GB by default; root). The client and the stand-in each run on
# cores of their own, so that neither side's scheduling decides the other's
# cost: STANDIN_CPU (one core) and CLIENT_CPU (a taskset list, e.g. 4 or
# 4,5) when given, else the cores that are idle now (bench/lib/cores.sh):
# one for the stand-in and two for the client where three are free
# enough, else one each. The CPU is the client process's task-clock (perf
# stat; user+system time from getrusage through /usr/bin/time where perf
# cannot count). The fixed cost
# of each (start-up, the probe's store) is measured with a 1-byte transfer
# and taken off, so the figure is what the bytes cost: microseconds of CPU
# per megabyte, and the ratio ours/curl per byte. Beside it, per run: the
# stand-in's CPU (user+system of its process), the client's migrations
# between processors (perf) and the TCP segments retransmitted on either
# side of the link. Migrations are shown only when the client has two
# cores or more ("-" on one core, where none can happen). The rounds
# alternate (ours, curl, ours...); medians of ROUNDS runs; nothing is
# asserted.
#
# Usage: bench/rate_cpu_vs_curl.sh [MEGABYTES] [ROUNDS]   (BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
MB=${1:-2000}
ROUNDS=${2:-5}
ROOT=$(pwd)
BUILD_DIR=$(realpath -m "${BUILD_DIR:-build}")
NS_SUFFIX=cpubench
CORES=$(nproc)
[ "$CORES" -ge 2 ] || { echo "needs two cores" >&2; exit 2; }
source bench/lib/cores.sh
if [ -z "${CLIENT_CPU:-}" ] || [ -z "${STANDIN_CPU:-}" ]; then
  CORE_CHOICE="picked: the most idle over 1 s"
  if [ "$CORES" -ge 3 ]; then picked=$(pick_cores 3); else picked=$(pick_cores 2); fi
  IFS=, read -r first second third <<<"$picked"
  # A core given by the caller is kept; the other side takes a picked one
  # that differs from it.
  if [ -n "${STANDIN_CPU:-}" ]; then
    for c in $first $second $third; do
      cores_in "$STANDIN_CPU" | grep -qx "$c" || CLIENT_CPU=${CLIENT_CPU:+$CLIENT_CPU,}$c
    done
    # Two at most: the client's share of the picked cores.
    CLIENT_CPU=$(cut -d, -f1-2 <<<"${CLIENT_CPU:-}")
  elif [ -n "${CLIENT_CPU:-}" ]; then
    for c in $first $second $third; do cores_in "$CLIENT_CPU" | grep -qx "$c" || { STANDIN_CPU=$c; break; }; done
  else
    STANDIN_CPU=$first
    CLIENT_CPU=$second${third:+,$third}
  fi
else
  CORE_CHOICE="given"
fi
[ -n "${CLIENT_CPU:-}" ] && [ -n "${STANDIN_CPU:-}" ] || { echo "no free core left for the other side: give CLIENT_CPU and STANDIN_CPU" >&2; exit 2; }
CLIENT_CORES=$(core_count "$CLIENT_CPU") || exit 2
export STANDIN_CPUS=$STANDIN_CPU
# The namespace, its veth link (no qdisc: unshaped) and the stand-in in it,
# on its core.
source bench/lib/rate_standin.sh
# nstat's own history, not the one other users of nstat share.
export NSTAT_HISTORY="$WORK/nstat.history"

# The counter: perf's task-clock when it can count here, else getrusage.
if perf stat -x, -e task-clock -o "$WORK/probe" true >/dev/null 2>&1 && grep -q task-clock "$WORK/probe"; then
  COUNTER="perf stat -e task-clock"
  count() { # COMMAND... -> "cpu_seconds migrations"
    # perf starts on the client's cores too: the command begins there, and
    # the migrations counted are its own moves between them.
    taskset -c "$CLIENT_CPU" perf stat -x, -e task-clock,cpu-migrations -o "$WORK/t" "$@" >/dev/null 2>&1 || true
    awk -F, -v one="$([ "$CLIENT_CORES" -ge 2 ] || echo 1)" '/task-clock/ { c = $1 / 1000 } /cpu-migrations/ { m = $1 }
      END { printf "%.6f %s\n", c, (m == "" || one ? "-" : m) }' "$WORK/t"
  }
else
  [ -x /usr/bin/time ] || { echo "neither perf nor /usr/bin/time can count CPU time here" >&2; exit 2; }
  COUNTER="getrusage (user+system, /usr/bin/time)"
  count() {
    /usr/bin/time -f '%U %S' -o "$WORK/t" taskset -c "$CLIENT_CPU" "$@" >/dev/null 2>&1 || true
    awk '{ printf "%.3f -\n", $1 + $2 }' "$WORK/t"
  }
fi
source bench/lib/median.sh
TICKS=$(getconf CLK_TCK)
standin_ticks() { awk '{ print $14 + $15 }' "/proc/$STANDIN_PID/stat"; }
# Retransmitted segments on both ends since the last call.
retrans() {
  local here there
  here=$(nstat -z TcpRetransSegs 2>/dev/null | awk '/TcpRetransSegs/ { print $2 }')
  there=$(ip netns exec "$NS" env NSTAT_HISTORY="$WORK/nstat.peer" nstat -z TcpRetransSegs 2>/dev/null | awk '/TcpRetransSegs/ { print $2 }')
  echo $(( ${here:-0} + ${there:-0} ))
}
# One run: "cpu migrations standin_cpu retransmissions".
run() {
  local before after cpu_mig
  retrans >/dev/null
  before=$(standin_ticks)
  cpu_mig=$(count "$@")
  after=$(standin_ticks)
  echo "$cpu_mig $(awk -v a="$before" -v b="$after" -v t="$TICKS" 'BEGIN { printf "%.3f", (b - a) / t }') $(retrans)"
}

ours_download() { run "$TOOL" --timeout 300 download "$BASE/download/$1"; }
curl_download() { run curl -s -o /dev/null "$BASE/download/$1"; }
ours_upload() { run "$TOOL" --timeout 300 --size "$1" upload "$BASE/upload"; }
curl_upload() {
  truncate -s "$1" "$WORK/body"
  # Read once before curl's run, so that no round of curl's pays for the
  # page cache filling with the sparse file's zeros.
  cat "$WORK/body" >/dev/null
  run curl -s -o /dev/null -H 'Content-Type: application/x-www-form-urlencode' -H 'Expect:' -X POST -T "$WORK/body" "$BASE/upload"
}
# The median of a column; "-" when the runs have none to give (migrations
# on one core, or without perf).
column() {
  local values
  values=$(awk -v c="$1" '{ print $c }')
  if grep -qx -- '-' <<<"$values"; then echo -; else median <<<"$values"; fi
}
measure() { # DIRECTION SIZE -> "ours_cpu curl_cpu ours_mig curl_mig ours_srv curl_srv ours_rt curl_rt" medians
  : >"$WORK/a"; : >"$WORK/b"
  for _ in $(seq "$ROUNDS"); do
    "ours_$1" "$2" >>"$WORK/a"
    "curl_$1" "$2" >>"$WORK/b"
  done
  local i out=""
  for i in 1 2 3 4; do out="$out $(column $i <"$WORK/a") $(column $i <"$WORK/b")"; done
  echo "$out"
}
SIZE=$(( MB * 1000000 ))
echo "client on core(s) $CLIENT_CPU, stand-in on core $STANDIN_CPU ($CORE_CHOICE)"
printf '%-9s %-5s %10s %10s %12s %13s %11s %9s\n' "direction" "" "cpu s" "fixed s" "us per MB" "stand-in s" "migrations" "retrans"
for DIR in download upload; do
  read -r ours_fixed curl_fixed _ <<<"$(measure "$DIR" 1)"
  read -r ours_all curl_all ours_mig curl_mig ours_srv curl_srv ours_rt curl_rt <<<"$(measure "$DIR" "$SIZE")"
  awk -v d="$DIR" -v oa="$ours_all" -v of="$ours_fixed" -v ca="$curl_all" -v cf="$curl_fixed" -v mb="$MB" \
      -v om="$ours_mig" -v cm="$curl_mig" -v os="$ours_srv" -v cs="$curl_srv" -v ort="$ours_rt" -v crt="$curl_rt" 'BEGIN {
    o = oa - of; c = ca - cf
    printf "%-9s %-5s %10.3f %10.3f %12.1f %13.3f %11s %9s\n", d, "ours", oa, of, o * 1e6 / mb, os, om, ort
    printf "%-9s %-5s %10.3f %10.3f %12.1f %13.3f %11s %9s\n", d, "curl", ca, cf, c * 1e6 / mb, cs, cm, crt
    printf "%-9s ratio ours/curl per byte: %.2f (whole process: %.2f)\n", d, (c > 0 ? o / c : 0), (ca > 0 ? oa / ca : 0)
  }'
done
echo "CPU: ${COUNTER}; median of $ROUNDS interleaved runs each; ${MB} MB over an unshaped veth link; fixed = the same with a 1-byte body;"
echo "stand-in s: its process's user+system time during the run; retrans: TCP segments retransmitted on both ends during the run"
[ "$CLIENT_CORES" -ge 2 ] || echo "migrations: - (the client runs on one core, where it cannot migrate)"
