# Shared set-up of the benches that time our HTTP rate probe against curl
# through a shaped link (sourced, not run): checks that the probe tool and the
# stand-in are built; makes the namespace (bench/lib/shaped_netns.sh) and
# starts the stand-in (bench/lib/standin.sh) inside it. Everything is torn
# down on exit.
#
# Before sourcing: ROOT, BUILD_DIR and NS_SUFFIX (a word that names the bench).
# After it: TOOL, SERVER, STANDIN_PID, NETNS, NS, WORK, IF_HOST, IF_PEER, ADDR,
# PORT, BASE, and bits_of.
TOOL="$BUILD_DIR/tests/plenvix-rateprobe"
[ -x "$TOOL" ] || { echo "build first: $TOOL is missing" >&2; exit 2; }
source bench/lib/standin.sh

bench_stop() { stop_standin; }
source bench/lib/shaped_netns.sh

PORT=9901
start_standin "$WORK/data" "$ADDR" "$PORT" "$NS"
BASE="http://$ADDR:$PORT"
