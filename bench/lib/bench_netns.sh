# Shared set-up of the benches that run a peer inside a network namespace
# (sourced, not run): checks that the tool ($TOOL) is built, that we are root
# and that the compared command ($NEEDS, with $NEEDS_WHAT naming its package)
# is installed; makes the namespace; starts and stops one peer script inside
# it, waiting for its ready file. Everything is torn down on exit.
#
# Before sourcing: TOOL, NS_SUFFIX (a word that names the bench), NEEDS and
# NEEDS_WHAT.
NETNS=scripts/peers/netns.sh
NS="plx-$$-${NS_SUFFIX}"
READY="${TMPDIR:-/tmp}/plenvix-${NS_SUFFIX}-peer-$$"
PEER_PID=""

[ -x "$TOOL" ] || { echo "build first: $TOOL is missing" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces)" >&2; exit 2; }
command -v "$NEEDS" >/dev/null || { echo "$NEEDS_WHAT is not installed" >&2; exit 2; }

export PLENVIX_NETNS_OWNER=$$
cleanup() {
  [ -n "$PEER_PID" ] && kill "$PEER_PID" 2>/dev/null || true
  rm -f "$READY"
  bash "$NETNS" down "$NS" >/dev/null 2>&1 || true
}
trap cleanup EXIT

bash "$NETNS" up "$NS"

# start_peer WHAT SCRIPT ARGS...: the peer script inside the namespace, with
# its ready file; WHAT names it when it does not start.
start_peer() {
  local what=$1 script=$2
  shift 2
  rm -f "$READY"
  ip netns exec "$NS" /usr/bin/python3 "$script" "$@" --ready-file "$READY" &
  PEER_PID=$!
  for _ in $(seq 100); do [ -e "$READY" ] && return 0; sleep 0.05; done
  echo "$what did not start" >&2; exit 1
}

stop_peer() {
  kill "$PEER_PID" 2>/dev/null || true
  wait "$PEER_PID" 2>/dev/null || true
  PEER_PID=""
}
