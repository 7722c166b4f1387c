#!/usr/bin/env bash
# Start-up of the application against a trivial Qt Widgets program (one
# window with one label, built here with the same compiler and Qt), both
# offscreen:
#   - start to first frame (the first backing-store flush of Qt's widget
#     painting log, see lib/first_frame.py), RUNS runs of each, interleaved
#     (ours, theirs, ours, ...), after one warm-up run of each;
#   - --version (the trivial program answers it before its application
#     object, as ours does): whole-process wall time, interleaved the same;
#   - resident memory after 10 s of idling, 3 runs of each, interleaved.
# Times are read on the monotonic clock in nanoseconds (lib/first_frame.py,
# lib/whole_run.py), finer than the milliseconds they compare. Prints the
# medians of each, and the median of the ratios ours / trivial of the
# interleaved pairs; asserts nothing.
#
# Usage: bench/start_vs_qt.sh [RUNS]   (RUNS defaults to 9; BUILD_DIR to ./build)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath -m "${BUILD_DIR:-$ROOT/build}")
RUNS=${1:-9}
APP="$BUILD_DIR/src/app/plenvix"
FRAME="/usr/bin/python3 $ROOT/bench/lib/first_frame.py"
[ -x "$APP" ] || { echo "build first: $APP is missing" >&2; exit 2; }
command -v pkg-config >/dev/null || { echo "pkg-config is not installed" >&2; exit 2; }

TMP=$(mktemp -d "${TMPDIR:-/tmp}/plenvix-bench-start-XXXXXX")
trap 'rm -rf "$TMP"' EXIT

cat >"$TMP/trivial.cpp" <<'CPP'
#include <QApplication>
#include <QLabel>
#include <cstdio>
#include <cstring>
int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("trivial 1\n");
        return 0;
    }
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("trivial"));
    label.resize(320, 480);
    label.show();
    return app.exec();
}
CPP
CXX=${CXX:-g++}
# shellcheck disable=SC2046
"$CXX" -std=c++20 -O2 -fPIC "$TMP/trivial.cpp" -o "$TMP/trivial" $(pkg-config --cflags --libs Qt6Widgets)
TRIVIAL="$TMP/trivial"

# The application in a home of its own, started once before the runs (a
# tester's home exists).
export PLENVIX_HOME="$TMP/home" XDG_CONFIG_HOME="$TMP/home/config" XDG_DATA_HOME="$TMP/home/data"
mkdir -p "$PLENVIX_HOME"

source "$ROOT/bench/lib/median.sh"
wall_ms() { # command...: the whole process's wall time in ms
  /usr/bin/python3 "$ROOT/bench/lib/whole_run.py" -o "$TMP/run" -- "$@" >/dev/null 2>&1 || true
  tail -n 1 "$TMP/run" | awk '{ printf "%.3f\n", $1 * 1000 }'
}

$FRAME frame "$APP" >/dev/null
$FRAME frame "$TRIVIAL" >/dev/null
: >"$TMP/frame.ours"; : >"$TMP/frame.theirs"; : >"$TMP/ver.ours"; : >"$TMP/ver.theirs"
for _ in $(seq "$RUNS"); do
  $FRAME frame "$APP" >>"$TMP/frame.ours"
  $FRAME frame "$TRIVIAL" >>"$TMP/frame.theirs"
done
"$APP" --version >/dev/null; "$TRIVIAL" --version >/dev/null
for _ in $(seq "$RUNS"); do
  wall_ms "$APP" --version >>"$TMP/ver.ours"
  wall_ms "$TRIVIAL" --version >>"$TMP/ver.theirs"
done
: >"$TMP/rss.ours"; : >"$TMP/rss.theirs"
for _ in 1 2 3; do
  $FRAME rss 10 "$APP" >>"$TMP/rss.ours"
  $FRAME rss 10 "$TRIVIAL" >>"$TMP/rss.theirs"
done

row() { # name unit ours-file theirs-file [scale]: medians, and the median ratio of the pairs
  local a b r
  a=$(median <"$3"); b=$(median <"$4"); r=$(pair_ratio_median "$3" "$4")
  awk -v n="$1" -v u="$2" -v a="$a" -v b="$b" -v r="$r" -v s="${5:-1}" \
    'BEGIN { printf "%-28s %10.2f %10.2f %8.2f  %s\n", n, a * s, b * s, r, u }'
}
printf '%-28s %10s %10s %8s\n' "median of runs" "plenvix" "trivial" "ratio"
row "start to first frame ($RUNS)" ms "$TMP/frame.ours" "$TMP/frame.theirs"
row "--version ($RUNS)" ms "$TMP/ver.ours" "$TMP/ver.theirs"
row "idle RSS after 10 s (3)" MiB "$TMP/rss.ours" "$TMP/rss.theirs" "$(awk 'BEGIN { print 1 / 1024 }')"
echo "ratio: the median of ours / trivial over the interleaved pairs of runs"
