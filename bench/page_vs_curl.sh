#!/usr/bin/env bash
# Compares the page probe's timing breakdown (plenvix-pagefetch) with curl -w
# for the same pages of the page server (scripts/peers/http_pages.py) inside
# a network namespace, including a server that answers late and sends its
# body slowly. Both breakdowns are the floored differences of libcurl's
# times: DNS, CONN = connect - lookup, SEND = first byte - connect,
# RECV = total - first byte. The page address is an IP, so libcurl's own
# lookup takes no time and the probe times the host once more through the
# DNS stand-in (5 ms late) of the namespace; its DNS column shows that,
# while curl's shows libcurl's own. The runs alternate (ours, curl, ours,
# ...), one fetch each; prints the median of every column; asserts nothing.
#
# Usage: bench/page_vs_curl.sh [COUNT]   (root; BUILD_DIR defaults to ./build of this checkout)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# BUILD_DIR: absolute, or relative to the folder the bench is started in.
BUILD_DIR=$(realpath -m "${BUILD_DIR:-$ROOT/build}")
cd "$ROOT"
COUNT=${1:-10}
TOOL="$BUILD_DIR/tests/plenvix-pagefetch"
NETNS=scripts/peers/netns.sh
NS="plx-$$-pagebench"
TMP=$(mktemp -d "${TMPDIR:-/tmp}/plenvix-bench-page-XXXXXX")
PIDS=()

[ -x "$TOOL" ] || { echo "build first: $TOOL is missing" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces)" >&2; exit 2; }
command -v curl >/dev/null || { echo "curl is not installed" >&2; exit 2; }

export PLENVIX_NETNS_OWNER=$$
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  bash "$NETNS" down "$NS" >/dev/null 2>&1 || true
  rm -rf "$TMP"
}
trap cleanup EXIT

bash "$NETNS" up "$NS"
bash "$NETNS" resolv "$NS" 127.0.0.1

wait_ready() {
  for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.05; done
  echo "a peer did not start ($1)" >&2; exit 1
}
ip netns exec "$NS" /usr/bin/python3 scripts/peers/dns_standin.py --delay-ms 5 --ready-file "$TMP/dns.ready" &
PIDS+=($!)
ip netns exec "$NS" /usr/bin/python3 scripts/peers/http_pages.py --ready-file "$TMP/http.ready" &
PIDS+=($!)
wait_ready "$TMP/dns.ready"
wait_ready "$TMP/http.ready"
PORT=$(cat "$TMP/http.ready")

# medians of the columns DNS CONN SEND RECV PAGE, one row per run
med() {
  awk '{ for (i = 1; i <= 5; i++) v[i, NR] = $i; n = NR }
       function median(c,   m, k, j, t, a) {
         for (k = 1; k <= n; k++) a[k] = v[c, k]
         for (k = 2; k <= n; k++) { t = a[k]; for (j = k - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
         return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
       END { if (n == 0) print "-"; else printf "%7.1f %7.1f %7.1f %7.1f %7.1f  (n=%d)\n", median(1), median(2), median(3), median(4), median(5), n }'
}

# One fetch of ours: its columns, or nothing when it failed.
ours() {
  PLENVIX_HOME="$TMP/home" ip netns exec "$NS" "$TOOL" -c 1 "$1" 2>/dev/null |
    awk '/^result STATE=1/ { for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
                              print v["DNSDELAY"], v["CONNDELAY"], v["SENDDELAY"], v["RECVDELAY"], v["PAGEDELAY"] }'
}

# One fetch of curl's, in the same columns.
theirs() {
  ip netns exec "$NS" curl -s -o /dev/null --compressed \
    -w '%{time_namelookup} %{time_connect} %{time_starttransfer} %{time_total}\n' "$1" |
    awk 'function f(x) { return int(x * 1000) }
         { d = f($1); c = f($2 - $1); s = f($3 - $2); r = f($4 - $3); print d, c, s, r, d + c + s + r }'
}

printf '%-44s %-6s %7s %7s %7s %7s %7s\n' "page" "tool" "DNS" "CONN" "SEND" "RECV" "PAGE"
for path in /page /gzip "/slow?first=100&pieces=4&gap=50" "/slow?first=400&pieces=2&gap=200"; do
  url="http://127.0.0.1:$PORT$path"
  : >"$TMP/ours"; : >"$TMP/curl"
  # Interleaved: ours, curl, ours, curl, ...
  for _ in $(seq "$COUNT"); do
    ours "$url" >>"$TMP/ours"
    theirs "$url" >>"$TMP/curl"
  done
  printf '%-44s %-6s %s\n' "$path" "ours" "$(med <"$TMP/ours")"
  printf '%-44s %-6s %s\n' "" "curl" "$(med <"$TMP/curl")"
done
echo "(ms, medians of COUNT interleaved runs; ours includes the separate lookup through the stand-in in DNS and PAGE)"
