# Shared set-up of the benches that compare one of our tools with curl
# through a shaped veth link into a network namespace (sourced, not run):
# checks that we are root and that curl and tc are installed; makes the
# namespace and its link, and a work folder. On exit it runs bench_stop
# when the bench defines it (to stop its peer), then removes the namespace
# and the work folder.
#
# Before sourcing: NS_SUFFIX (a word that names the bench).
# After it: NETNS, NS, WORK, IF_HOST, IF_PEER, ADDR, and bits_of.
NETNS=scripts/peers/netns.sh
NS="plx-$$-${NS_SUFFIX}"

[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces, tc)" >&2; exit 2; }
command -v curl >/dev/null || { echo "curl is not installed" >&2; exit 2; }
command -v tc >/dev/null || { echo "tc (iproute2) is not installed" >&2; exit 2; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/plenvix-${NS_SUFFIX}-XXXXXX")
export PLENVIX_NETNS_OWNER=$$
cleanup() {
  if declare -F bench_stop >/dev/null; then bench_stop; fi
  bash "$NETNS" down "$NS" >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

bash "$NETNS" up "$NS"
read -r IF_HOST _ IF_PEER ADDR _ <<<"$(bash "$NETNS" link host "$NS")"

# bits per second of a tc rate text (20mbit, 1gbit, 500kbit)
bits_of() {
  awk -v r="$1" 'BEGIN { n = r + 0; u = tolower(r); sub(/^[0-9.]+/, "", u);
    m = (u == "kbit") ? 1e3 : (u == "mbit") ? 1e6 : (u == "gbit") ? 1e9 : 1; printf "%.0f", n * m }'
}
