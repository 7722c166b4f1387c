# Shared set-up of the benches that time our HTTP rate probe against curl
# through a shaped link (sourced, not run): checks that the probe tool and the
# stand-in are built, that we are root and that curl and tc are installed;
# makes the namespace and starts the stand-in inside it. Everything is torn
# down on exit.
#
# Before sourcing: ROOT, BUILD_DIR and NS_SUFFIX (a word that names the bench).
# After it: TOOL, SERVER, NETNS, NS, WORK, IF_HOST, IF_PEER, ADDR, PORT, BASE.
TOOL="$BUILD_DIR/tests/plenvix-rateprobe"
SERVER="$BUILD_DIR/server/plenvix-testserver"
NETNS=scripts/peers/netns.sh
NS="plx-$$-${NS_SUFFIX}"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/plenvix-${NS_SUFFIX}-XXXXXX")
SERVER_PID=""

[ -x "$TOOL" ] || { echo "build first: $TOOL is missing" >&2; exit 2; }
[ -x "$SERVER" ] || { echo "build first: $SERVER is missing" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces, tc)" >&2; exit 2; }
command -v curl >/dev/null || { echo "curl is not installed" >&2; exit 2; }
command -v tc >/dev/null || { echo "tc (iproute2) is not installed" >&2; exit 2; }

export PLENVIX_NETNS_OWNER=$$
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  bash "$NETNS" down "$NS" >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

bash "$NETNS" up "$NS"
read -r IF_HOST _ IF_PEER ADDR _ <<<"$(bash "$NETNS" link host "$NS")"
PORT=9901
ip netns exec "$NS" "$SERVER" --address "$ADDR" --port "$PORT" --complaint-port -1 \
    --data "$WORK/data" --quiet >"$WORK/server.out" 2>&1 &
SERVER_PID=$!
BASE="http://$ADDR:$PORT"
for _ in $(seq 200); do curl -s -o /dev/null "$BASE/download/1" && break; sleep 0.05; done
curl -s -o /dev/null "$BASE/download/1" || { echo "the stand-in did not start" >&2; cat "$WORK/server.out" >&2; exit 1; }
