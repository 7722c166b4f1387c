#!/usr/bin/env bash
# The download target of the test server stand-in (GET /download/<n>)
# against nginx serving the same bytes from a file (Debian's package,
# sendfile on), both inside a network namespace behind an unshaped veth
# pair, fetched by curl from this side. The rounds alternate (stand-in,
# nginx, stand-in, ...); prints the median rate of each and the median of
# the per-round ratios; nothing is asserted. nginx is only the yardstick:
# when it is missing this bench installs Debian's package (apt-get), with
# its service kept from starting.
#
# Usage: bench/standin_download_vs_nginx.sh [MIB] [ROUNDS]   (root; defaults 1024 7;
#   BUILD_DIR defaults to ./build of this checkout)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# BUILD_DIR: absolute, or relative to the folder the bench is started in.
BUILD_DIR=$(realpath -m "${BUILD_DIR:-$ROOT/build}")
cd "$ROOT"
MIB=${1:-1024}
ROUNDS=${2:-7}
SIZE=$((MIB << 20))

[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces, apt-get)" >&2; exit 2; }
if ! command -v nginx >/dev/null && [ ! -x /usr/sbin/nginx ]; then
  echo "installing nginx (the yardstick of this bench)"
  # The package's service must not start on this machine: only the bench's own nginx runs.
  policy_made=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
    chmod +x /usr/sbin/policy-rc.d
    policy_made=1
    # Removed however the install ends: left behind, it would stop every
    # service of this machine from starting.
    trap 'rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends nginx >/dev/null || true
  [ -z "$policy_made" ] || rm -f /usr/sbin/policy-rc.d
fi
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$NGINX" ] || { echo "nginx could not be installed" >&2; exit 2; }

NS_SUFFIX=dlnginx
NGINX_PID=""
bench_stop() {
  stop_standin
  if [ -n "$NGINX_PID" ]; then
    kill "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    NGINX_PID=""
  fi
}
source bench/lib/standin.sh
# The namespace and its veth link, unshaped: no rate is set on it.
source bench/lib/shaped_netns.sh
source bench/lib/median.sh

PORT=9901
NGINX_PORT=8080
start_standin "$WORK/data" "$ADDR" "$PORT" "$NS"

# The same bytes as a file for nginx, fetched from the stand-in itself.
mkdir -p "$WORK/www" "$WORK/nginx"
curl -sS --fail -o "$WORK/www/download.bin" "http://$ADDR:$PORT/download/$SIZE"
[ "$(stat -c %s "$WORK/www/download.bin")" = "$SIZE" ] || { echo "the stand-in sent a short body" >&2; exit 1; }
# nginx's worker runs as an unprivileged user: the file must be readable to it.
chmod a+rx "$WORK" "$WORK/www"
chmod a+r "$WORK/www/download.bin"
cat >"$WORK/nginx/nginx.conf" <<EOF
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  default_type application/octet-stream;
  server {
    listen $ADDR:$NGINX_PORT;
    root $WORK/www;
  }
}
EOF
ip netns exec "$NS" "$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -g 'daemon off;' &
NGINX_PID=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/$ADDR/$NGINX_PORT") 2>/dev/null && break
  sleep 0.05
done
kill -0 "$NGINX_PID" 2>/dev/null || { echo "nginx did not start:" >&2; cat "$WORK/nginx/error.log" >&2; exit 1; }
# Both read the file and the pattern from memory: one fetch of each first.
curl -s -o /dev/null "http://$ADDR:$NGINX_PORT/download.bin"
curl -s -o /dev/null "http://$ADDR:$PORT/download/$SIZE"

# rate URL: bits per second curl measured, 0 when the body was short.
rate() {
  curl -s -o /dev/null -w '%{size_download} %{speed_download}\n' "$1" |
    awk -v n="$SIZE" '{ if ($1 == n) printf "%.0f\n", $2 * 8; else print 0 }'
}

echo "download of $MIB MiB over an unshaped veth ($IF_HOST -> $ADDR in $NS), $ROUNDS rounds, alternating"
: >"$WORK/ours"; : >"$WORK/nginx.rates"; : >"$WORK/ratios"
for _ in $(seq "$ROUNDS"); do
  ours=$(rate "http://$ADDR:$PORT/download/$SIZE")
  theirs=$(rate "http://$ADDR:$NGINX_PORT/download.bin")
  echo "$ours" >>"$WORK/ours"
  echo "$theirs" >>"$WORK/nginx.rates"
  awk -v a="$ours" -v b="$theirs" 'BEGIN { if (b > 0) printf "%.3f\n", a / b }' >>"$WORK/ratios"
done
gbit() { awk -v b="$1" 'BEGIN { printf "%.2f", b / 1e9 }'; }
printf '  %-36s %8s Gbit/s\n' "stand-in GET /download/$SIZE" "$(gbit "$(median <"$WORK/ours")")"
printf '  %-36s %8s Gbit/s\n' "nginx $("$NGINX" -v 2>&1 | sed 's/.*\///'), sendfile, same bytes" \
  "$(gbit "$(median <"$WORK/nginx.rates")")"
printf '  %-36s %8s   (median of the per-round ratios)\n' "ratio stand-in / nginx" "$(median <"$WORK/ratios")"
