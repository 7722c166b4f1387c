#!/usr/bin/env bash
# The store and the report upload at scale, against the sqlite3 shell and
# gzip measured in the same run, on this machine's disk:
#
#  1. COMMITS single-row commits through the record base (each a new ping
#     result and its own commit, as the probes store them) against the
#     sqlite3 shell inserting the same rows as COMMITS separate statements,
#     both in write-ahead-log mode with synchronous=NORMAL; and the cost of
#     the last commits against that of the 100th (median of 50 each).
#  2. Marking ROWS delivered rows as sent (one transaction), and apart
#     from it the log checkpoint that the uploader runs after a marking
#     (while it packs the next file).
#  3. The upload of ROWS pending rows (pack, gzip, post to the test server
#     stand-in on loopback, mark) against
#     `sqlite3 DB "select * from Report_Ping where upload=0" | gzip -9`
#     over the same rows; peak memory of each, and of the uploader with
#     nothing to send (the idle application's share).
#
# With --backlog instead (not part of CI: it takes minutes and a few GB of
# disk):
#
#  4. The upload of a backlog of BIG pending rows (default 1,000,000) and
#     of ROWS (default 100,000), interleaved, each to a fresh stand-in with
#     its own limits (record files past 64 MiB inflated refused): every row
#     delivered, the time per row of the backlog against that of ROWS
#     (linear: a ratio near 1), and the peak memory above idle of both (flat:
#     the same for both, whatever the backlog).
#
# Whole-process wall time is read on the monotonic clock in nanoseconds
# and peak memory comes from /usr/bin/time (bench/lib/whole_run.py); each
# figure is the median of RUNS runs, and each ratio against a reference
# the median of the ratios of the interleaved pairs of runs (ours, then the
# reference, in every round). Prints; asserts nothing. The work
# folder lies under TMPDIR (default /tmp), never inside the build folder.
#
# Usage: bench/store_scale.sh [COMMITS] [ROWS] [RUNS]
#        bench/store_scale.sh --backlog [BIG] [ROWS] [RUNS]   (1000000 100000 3)
# BUILD_DIR defaults to ./build of this checkout.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# BUILD_DIR: absolute, or relative to the folder the bench is started in.
BUILD_DIR=$(realpath -m "${BUILD_DIR:-$ROOT/build}")
cd "$ROOT"
BACKLOG=
if [ "${1:-}" = "--backlog" ]; then
  BACKLOG=1
  shift
  BIG=${1:-1000000}
  ROWS=${2:-100000}
  RUNS=${3:-3}
else
  COMMITS=${1:-10000}
  ROWS=${2:-100000}
  RUNS=${3:-3}
fi
TOOL="$BUILD_DIR/tests/plenvix-storebench"
[ -x "$TOOL" ] || { echo "missing $TOOL: ninja -C $BUILD_DIR plenvix-storebench" >&2; exit 1; }
source bench/lib/standin.sh
for need in sqlite3 gzip /usr/bin/time; do
  command -v "$need" >/dev/null || { echo "missing $need" >&2; exit 1; }
done

# Under the temporary folder (on this machine, on disk), not in the build.
WORK=$(mktemp -d "${TMPDIR:-/tmp}/store-bench.XXXXXX")
cleanup() {
  stop_standin
  rm -rf "$WORK"
}
trap cleanup EXIT
# start_server DATA: a stand-in on a free port with its default limits; sets url.
start_server() {
  start_standin "$1"
  url="http://127.0.0.1:$STANDIN_PORT/hmu"
}
export QT_QPA_PLATFORM=offscreen

# timed FILE CMD...: runs CMD, appends "wall_seconds max_rss_kb cpu_seconds"
# to FILE; the command's own output goes to FILE.out.
timed() {
  local file=$1
  shift
  : >"$file.t"
  /usr/bin/python3 "$ROOT/bench/lib/whole_run.py" -o "$file.t" -- "$@" >"$file.out" 2>"$file.err"
  cat "$file.t" >>"$file"
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print v[int((NR + 1) / 2)] }'; }
col() { awk -v c="$2" '{ print $c }' "$1" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }
# pair_ratio FILE_A FILE_B COLUMN: the median of the ratios of the pairs of
# runs (line N of each), two decimals.
pair_ratio() {
  paste -d ' ' <(awk -v c="$3" '{ print $c }' "$1") <(awk -v c="$3" '{ print $c }' "$2") |
    awk 'NF == 2 && $2 + 0 > 0 { print $1 / $2 }' | median | awk '{ if ($1 == "-") print "-"; else printf "%.2f", $1 }'
}
value() { sed -n "s/^$2=//p" "$1" | head -1; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
# mb_above KB IDLE_KB: MB of KB above IDLE_KB.
mb_above() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (a - b) / 1024 }'; }

# fill_db FOLDER N: N pending ping results in FOLDER's database, the log folded in.
fill_db() {
  mkdir -p "$1"
  PLENVIX_HOME="$1" "$TOOL" fill "$2" >"$1.fill" 2>/dev/null
  sqlite3 "$1/Documents/data.sqlite" "PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null
}
# idle_db FOLDER: a database with nothing to send.
idle_db() {
  mkdir -p "$1"
  PLENVIX_HOME="$1" "$TOOL" fill 1 >/dev/null 2>&1
  sqlite3 "$1/Documents/data.sqlite" "update Report_Ping set upload=1; PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null
}
# upload_copy FROM FILE: one upload run on a copy of FROM's database, timed into FILE.
upload_copy() {
  local home="$WORK/upload-home"
  rm -rf "$home"
  cp -r "$1" "$home"
  PLENVIX_HOME="$home" timed "$2" "$TOOL" upload "$url"
  if [ "$(value "$2.out" delivered)" != 1 ] || [ "$(value "$2.out" left_pending)" != 0 ]; then
    echo "upload from $1 did not deliver every row:" >&2
    cat "$2.out" "$2.err" >&2
  fi
  rm -rf "$home"
}

if [ -n "$BACKLOG" ]; then
  echo "report upload of a backlog: $BIG rows against $ROWS rows, median of $RUNS runs, files in $WORK"
  fill_db "$WORK/big" "$BIG"
  fill_db "$WORK/small" "$ROWS"
  idle_db "$WORK/idle"
  for run in $(seq "$RUNS"); do
    for kind in small big idle; do
      start_server "$WORK/server-$run-$kind"
      upload_copy "$WORK/$kind" "$WORK/up-$kind"
      stop_standin
      rm -rf "$WORK/server-$run-$kind"
    done
  done
  big_s=$(col "$WORK/up-big" 1)
  small_s=$(col "$WORK/up-small" 1)
  big_kb=$(col "$WORK/up-big" 2)
  small_kb=$(col "$WORK/up-small" 2)
  idle_kb=$(col "$WORK/up-idle" 2)
  echo
  echo "4. upload of a backlog (pack, gzip, post bounded record files to the stand-in, mark)"
  printf '   %-44s %8s s\n' "$BIG rows (whole process)" "$big_s" "$ROWS rows (whole process)" "$small_s"
  printf '   %-44s %8s   (rows %s; goal: time linear in rows)\n' "time ratio $BIG / $ROWS" "$(ratio "$big_s" "$small_s")" \
    "$(ratio "$BIG" "$ROWS")"
  printf '   %-44s %8s   (goal <= 1.5)\n' "time per row, $BIG against $ROWS" \
    "$(pair_ratio "$WORK/up-big" "$WORK/up-small" 1 | awk -v n="$BIG" -v m="$ROWS" '{ if ($1 == "-") print "-"; else printf "%.2f", $1 * m / n }')"
  printf '   %-44s %8s MB   (goal < 100)\n' "peak memory above idle, $BIG rows" "$(mb_above "$big_kb" "$idle_kb")" \
    "peak memory above idle, $ROWS rows" "$(mb_above "$small_kb" "$idle_kb")"
  printf '   %-44s %8s MB\n' "peak memory, uploader with nothing to send" "$(mb "$idle_kb")"
  exit 0
fi

echo "store and upload at scale: $COMMITS commits, $ROWS rows, median of $RUNS runs, files in $WORK"

# ---- 1. commits ----
for run in $(seq "$RUNS"); do
  home="$WORK/commits-$run"
  mkdir -p "$home"
  PLENVIX_HOME="$home" timed "$WORK/ours-commits" "$TOOL" commits "$COMMITS"
  value "$WORK/ours-commits.out" commit_at_100_ms >>"$WORK/at100"
  value "$WORK/ours-commits.out" commit_at_end_ms >>"$WORK/atend"
  if [ "$run" = 1 ]; then
    # The same rows as separate statements (each its own transaction).
    { echo "PRAGMA journal_mode=WAL;"; echo "PRAGMA synchronous=NORMAL;"
      sqlite3 "$home/Documents/data.sqlite" ".dump Report_Ping" | grep -v '^BEGIN TRANSACTION;$\|^COMMIT;$'
    } >"$WORK/commits.sql"
  fi
  rm -f "$WORK/shell.db" "$WORK/shell.db-wal" "$WORK/shell.db-shm"
  timed "$WORK/shell-commits" sh -c "exec sqlite3 '$WORK/shell.db' <'$WORK/commits.sql'"
  rm -rf "$home"
done
ours=$(col "$WORK/ours-commits" 1)
shell=$(col "$WORK/shell-commits" 1)
ours_kb=$(col "$WORK/ours-commits" 2)
shell_kb=$(col "$WORK/shell-commits" 2)
at100=$(median <"$WORK/at100")
atend=$(median <"$WORK/atend")
echo
echo "1. $COMMITS single-row commits (WAL, synchronous=NORMAL)"
printf '   %-44s %8s s\n' "record base (whole process)" "$ours" "sqlite3 shell, separate statements" "$shell"
printf '   %-44s %8s   (goal <= 1.5)\n' "ratio record base / shell" "$(pair_ratio "$WORK/ours-commits" "$WORK/shell-commits" 1)"
printf '   %-44s %8s ms / %s ms = %s   (goal <= 1.5)\n' "commit at the end / at the 100th" "$atend" "$at100" "$(ratio "$atend" "$at100")"
printf '   %-44s %8s MB\n' "peak memory, record base" "$(mb "$ours_kb")" "peak memory, sqlite3 shell" "$(mb "$shell_kb")"

# ---- 2. marking ----
for run in $(seq "$RUNS"); do
  home="$WORK/mark-$run"
  mkdir -p "$home"
  PLENVIX_HOME="$home" timed "$WORK/mark" "$TOOL" mark "$ROWS"
  value "$WORK/mark.out" mark_ms >>"$WORK/mark-ms"
  value "$WORK/mark.out" pack_ms >>"$WORK/pack-ms"
  value "$WORK/mark.out" checkpoint_ms >>"$WORK/checkpoint-ms"
  rm -rf "$home"
done
echo
echo "2. marking $ROWS delivered rows as sent (one transaction)"
printf '   %-44s %8s ms   (goal < 200)\n' "marking" "$(median <"$WORK/mark-ms")"
printf '   %-44s %8s ms\n' "(log checkpoint after it, by the uploader)" "$(median <"$WORK/checkpoint-ms")"
printf '   %-44s %8s ms\n' "(packing the same rows, for reference)" "$(median <"$WORK/pack-ms")"
printf '   %-44s %8s MB\n' "peak memory (fill, pack and mark in one process)" "$(mb "$(col "$WORK/mark" 2)")"

# ---- 3. upload ----
# The stand-in with its own limits: the uploader's record files stay within them.
start_server "$WORK/server"
fill_db "$WORK/filled" "$ROWS"
idle_db "$WORK/idle"
for run in $(seq "$RUNS"); do
  upload_copy "$WORK/filled" "$WORK/ours-upload"
  timed "$WORK/shell-upload" sh -c "sqlite3 '$WORK/filled/Documents/data.sqlite' 'select * from Report_Ping where upload=0' | gzip -9 >'$WORK/shell.gz'"
  upload_copy "$WORK/idle" "$WORK/idle-upload"
done
ours=$(col "$WORK/ours-upload" 1)
shell=$(col "$WORK/shell-upload" 1)
ours_kb=$(col "$WORK/ours-upload" 2)
shell_kb=$(col "$WORK/shell-upload" 2)
idle_kb=$(col "$WORK/idle-upload" 2)
echo
echo "3. upload of $ROWS pending rows (pack, gzip, post to the stand-in on loopback, mark)"
printf '   %-44s %8s s\n' "uploader (whole process)" "$ours" "sqlite3 ... | gzip -9" "$shell"
printf '   %-44s %8s   (goal <= 2)\n' "ratio uploader / sqlite3 | gzip -9" "$(pair_ratio "$WORK/ours-upload" "$WORK/shell-upload" 1)"
printf '   %-44s %8s MB\n' "peak memory, uploader" "$(mb "$ours_kb")" \
  "peak memory, uploader with nothing to send" "$(mb "$idle_kb")" \
  "peak memory, sqlite3 | gzip -9 (largest process)" "$(mb "$shell_kb")"
printf '   %-44s %8s MB   (goal < 100)\n' "uploader above idle" "$(mb_above "$ours_kb" "$idle_kb")"
