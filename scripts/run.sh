#!/usr/bin/env bash
# Builds the application and the test server stand-in, starts the stand-in on
# 127.0.0.1:9901 (and the complaint page on :9902) with the FTP peer of the
# default test script on :2121, and runs the application against them. They
# stop when the application exits. JOBS sets the build's parallel jobs
# (default: one per core); DEBUG_INFO=full builds with full debug
# information (-g) instead of line tables (-g1, the default of every build,
# which scripts/test.sh and CI share, so the compiler cache serves them all).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLENVIX_DEBUG_INFO="${DEBUG_INFO:-lines}" >/dev/null
# Every installed program, so that `cmake --install "$BUILD_DIR"` works next.
cmake --build "$BUILD_DIR" -j "$JOBS" --target plenvix plenvix-testserver plenvix-icmp-helper

DATA_DIR=${PLENVIX_SERVER_DATA:-$HOME/.local/share/plenvix-testserver}
mkdir -p "$DATA_DIR/files/media" "$DATA_DIR/ftp"

# The default test script plays files/media/sample.mp4 from the stand-in and
# transfers over FTP on port 2121: make the clip once (anew when it is one
# of the earlier, shorter clips, which the player reads whole before it
# plays), and serve the FTP folder for as long as the application runs.
CLIP="$DATA_DIR/files/media/sample.mp4"
if [ "$(stat -c %s "$CLIP" 2>/dev/null || echo 0)" -lt 60000000 ] && command -v ffmpeg >/dev/null; then
  scripts/make-sample-clip.sh "$CLIP" || echo "run.sh: could not make the sample clip" >&2
fi

PIDS=()
stop_peers() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
}
trap stop_peers EXIT

"$BUILD_DIR/server/plenvix-testserver" --data "$DATA_DIR" &
PIDS+=($!)
/usr/bin/python3 scripts/peers/ftp_peer.py --port 2121 --root "$DATA_DIR/ftp" --user plenvix:plenvix \
  --file pub/10MB.bin=10485760 --mkdir upload >"$DATA_DIR/ftp-peer.log" 2>&1 &
PIDS+=($!)
"$BUILD_DIR/src/app/plenvix" "$@"
