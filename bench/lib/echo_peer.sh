# Shared set-up of the ping benches (sourced, not run): checks that the tool
# ($TOOL) is built and that we are root with iputils ping, makes a network
# namespace with a peer address ($PEER), and starts and stops the late
# answering echo responder inside it. Everything is torn down on exit.
#
# Before sourcing: TOOL, and NS_SUFFIX (a word that names the bench).
NETNS=scripts/peers/netns.sh
NS="plx-$$-${NS_SUFFIX}"
READY="${TMPDIR:-/tmp}/plenvix-${NS_SUFFIX}-responder-$$"
RESPONDER_PID=""

[ -x "$TOOL" ] || { echo "build first: $TOOL is missing" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces)" >&2; exit 2; }
command -v ping >/dev/null || { echo "iputils ping is not installed" >&2; exit 2; }

export PLENVIX_NETNS_OWNER=$$
cleanup() {
  [ -n "$RESPONDER_PID" ] && kill "$RESPONDER_PID" 2>/dev/null || true
  rm -f "$READY"
  bash "$NETNS" down "$NS" >/dev/null 2>&1 || true
}
trap cleanup EXIT

bash "$NETNS" up "$NS"
read -r _ _ _ PEER _ <<<"$(bash "$NETNS" link host "$NS")"

# The peer's echoes answered by the responder after DELAY ms.
start_responder() {
  rm -f "$READY"
  ip netns exec "$NS" /usr/bin/python3 scripts/peers/echo_responder.py --delay-ms "$1" --ready-file "$READY" &
  RESPONDER_PID=$!
  for _ in $(seq 100); do [ -e "$READY" ] && return 0; sleep 0.05; done
  echo "the echo responder did not start" >&2; exit 1
}

stop_responder() {
  kill "$RESPONDER_PID" 2>/dev/null || true
  wait "$RESPONDER_PID" 2>/dev/null || true
  RESPONDER_PID=""
}
