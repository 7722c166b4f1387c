# Shared set-up of the ping benches (sourced, not run): checks that the tool
# ($TOOL) is built and that we are root with iputils ping, makes a network
# namespace with a peer address ($PEER), and starts and stops the late
# answering echo responder inside it. Everything is torn down on exit.
#
# Before sourcing: TOOL, and NS_SUFFIX (a word that names the bench).
NEEDS=ping
NEEDS_WHAT="iputils ping"
source bench/lib/bench_netns.sh

read -r _ _ _ PEER _ <<<"$(bash "$NETNS" link host "$NS")"

# The peer's echoes answered by the responder after DELAY ms.
start_responder() {
  start_peer "the echo responder" scripts/peers/echo_responder.py --delay-ms "$1"
}

stop_responder() {
  stop_peer
}
