#!/usr/bin/env bash
# The test server stand-in under load, on loopback:
#
#  1. N clients post report uploads (a gzip results file of LINES lines, as
#     the application sends them) for SECONDS seconds, once with no other
#     clients and once while M slow clients hold connections open, each
#     sending one byte of an endless request head every second (and
#     connecting again when the stand-in cuts it). Prints requests served
#     per second and the 99th-percentile latency of each, and the ratio of
#     the two; the runs alternate, each figure is the median of RUNS runs.
#  2. P posts of BIG MiB each at once (a report upload whose record file
#     is junk, so each body is read whole and then refused) against a
#     fresh stand-in: its peak resident memory (VmHWM) against the sum of
#     the bodies in flight, and its resident memory after the burst.
#
# Prints; asserts nothing.
# Usage: bench/standin_load.sh [N] [M] [SECONDS] [RUNS] [P] [BIG]
#   (defaults 16 100 5 3 64 60; BUILD_DIR defaults to ./build of this checkout)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath -m "${BUILD_DIR:-$ROOT/build}")
N=${1:-16}
M=${2:-100}
SECONDS_PER_RUN=${3:-5}
RUNS=${4:-3}
P=${5:-64}
BIG=${6:-60}
source "$ROOT/bench/lib/standin.sh"
command -v python3 >/dev/null || { echo "missing python3" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/standin-load.XXXXXX")
cleanup() { stop_standin; rm -rf "$WORK"; }
trap cleanup EXIT

# start_server: a fresh stand-in (no data) on a free port; sets PORT.
start_server() {
  rm -rf "$WORK/data"
  start_standin "$WORK/data"
  PORT=$STANDIN_PORT
}

cat >"$WORK/load.py" <<'PY'
import gzip, os, socket, sys, threading, time

BOUNDARY = "WuQ830grN"

def upload_parts(record):
    doc = ('<?xml version="1.0" encoding="UTF-8"?>\r\n<BusiMsg>\r\n<Auth>5806=BENCH-1</Auth>\r\n'
           '<LogUploadRequest>\r\n<PlanName>SPS_LOG</PlanName>\r\n<LogClass>bob</LogClass>\r\n'
           '<LogSn>1</LogSn>\r\n</LogUploadRequest>\r\n</BusiMsg>\r\n')
    before = (f"--{BOUNDARY}\r\nContent-Type:application/X-aims-BusiMsg;charset=\"UTF-8\"\r\n\r\n{doc}"
              f"--{BOUNDARY}\r\nContent-Type: application/X-aims-OctetFile\r\n"
              f"Content-disposition: attachment; filename=\"bench.bob.gz\"\r\n\r\n").encode()
    after = f"\r\n--{BOUNDARY}--\r\n".encode()
    return before, after

def head(length):
    return (f"POST /hmu HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/mixed; boundary={BOUNDARY}\r\n"
            f"Connection: close\r\nContent-Length: {length}\r\n\r\n").encode()

def read_reply(s):
    """Everything the stand-in sends until it closes the connection."""
    reply = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        reply += chunk
    s.close()
    return reply

def exchange(port, payload):
    s = socket.create_connection(("127.0.0.1", port), 10)
    s.settimeout(30)
    s.sendall(payload)
    return read_reply(s)

def load(port, clients, slow, seconds, lines):
    text = "".join(f"SILENCE_PING3\t20240101120000000\tBENCH-1\t{i}\t{'p' * 60}\t\r\n" for i in range(lines))
    before, after = upload_parts(gzip.compress(text.encode()))
    body = before + gzip.compress(text.encode()) + after
    payload = head(len(body)) + body
    stop = threading.Event()
    holders = []
    def hold():
        socks = []
        while not stop.is_set():
            while len(socks) < slow:
                try:
                    s = socket.create_connection(("127.0.0.1", port), 5)
                    s.sendall(b"POST /hmu HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
                    s.setblocking(False)
                    socks.append(s)
                except OSError:
                    break
            for s in list(socks):
                try:
                    s.send(b"a")
                except OSError:
                    socks.remove(s); s.close()
            stop.wait(1.0)
        for s in socks:
            s.close()
    if slow:
        t = threading.Thread(target=hold); t.start(); holders.append(t)
        time.sleep(1.5)  # every slow client connected and held
    latencies, failures = [], [0]
    lock = threading.Lock()
    end = time.monotonic() + seconds
    def post():
        while time.monotonic() < end:
            t0 = time.monotonic()
            try:
                ok = b"<StatusCode>200</StatusCode>" in exchange(port, payload)
            except OSError:
                ok = False
            with lock:
                if ok:
                    latencies.append(time.monotonic() - t0)
                else:
                    failures[0] += 1
    workers = [threading.Thread(target=post) for _ in range(clients)]
    start = time.monotonic()
    for w in workers: w.start()
    for w in workers: w.join()
    elapsed = time.monotonic() - start
    stop.set()
    for t in holders: t.join()
    latencies.sort()
    p99 = latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))] if latencies else float("nan")
    print(f"{len(latencies) / elapsed:.1f} {p99 * 1000:.1f} {failures[0]}")

def burst(port, posts, mib, pid):
    before, after = upload_parts(b"")
    size = mib << 20
    block = bytes((ord('a') + (i * 31 + i // 977) % 26) for i in range(1 << 20))
    payload_head = head(len(before) + size + len(after)) + before
    statuses = []
    lock = threading.Lock()
    def one():
        s = socket.create_connection(("127.0.0.1", port), 10)
        s.settimeout(120)
        s.sendall(payload_head)
        sent = 0
        while sent < size:
            n = min(len(block), size - sent)
            s.sendall(block[:n]); sent += n
        s.sendall(after)
        reply = read_reply(s)
        with lock:
            statuses.append(reply[9:12].decode(errors="replace"))
    start = time.monotonic()
    threads = [threading.Thread(target=one) for _ in range(posts)]
    for t in threads: t.start()
    for t in threads: t.join()
    elapsed = time.monotonic() - start
    time.sleep(1.0)
    status = open(f"/proc/{pid}/status").read().split("\n")
    value = lambda key: int(next(l for l in status if l.startswith(key)).split()[1])
    answered = sum(1 for s in statuses if s == "400")
    print(f"{value('VmHWM:')} {value('VmRSS:')} {answered} {elapsed:.1f}")

if __name__ == "__main__":
    if sys.argv[1] == "load":
        load(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), int(sys.argv[6]))
    else:
        burst(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
PY

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print v[int((NR + 1) / 2)] }'; }
LINES=${LINES:-500}
echo "stand-in load: $N posting clients, $M slow clients, ${SECONDS_PER_RUN}s per run, $RUNS runs, $LINES lines per results file"
start_server
: >"$WORK/plain"; : >"$WORK/slow"
for run in $(seq "$RUNS"); do
  python3 "$WORK/load.py" load "$PORT" "$N" 0 "$SECONDS_PER_RUN" "$LINES" >>"$WORK/plain"
  python3 "$WORK/load.py" load "$PORT" "$N" "$M" "$SECONDS_PER_RUN" "$LINES" >>"$WORK/slow"
done
stop_standin
rate0=$(awk '{print $1}' "$WORK/plain" | median); p990=$(awk '{print $2}' "$WORK/plain" | median)
rate1=$(awk '{print $1}' "$WORK/slow" | median); p991=$(awk '{print $2}' "$WORK/slow" | median)
fail0=$(awk '{s+=$3} END {print s+0}' "$WORK/plain"); fail1=$(awk '{s+=$3} END {print s+0}' "$WORK/slow")
printf '  without slow clients: %8s requests/s  p99 %8s ms  (%s failed)\n' "$rate0" "$p990" "$fail0"
printf '  with %3d slow clients: %7s requests/s  p99 %8s ms  (%s failed)\n' "$M" "$rate1" "$p991" "$fail1"
awk -v a="$rate1" -v b="$rate0" -v c="$p991" -v d="$p990" \
  'BEGIN { printf "  served rate ratio (slow/plain): %.2f   p99 ratio (slow/plain): %.2f\n", a / b, c / d }'

echo "burst: $P posts of $BIG MiB at once"
start_server
read -r hwm rss answered took < <(python3 "$WORK/load.py" burst "$PORT" "$P" "$BIG" "$STANDIN_PID")
stop_standin
awk -v h="$hwm" -v r="$rss" -v p="$P" -v b="$BIG" -v a="$answered" -v t="$took" 'BEGIN {
  printf "  bodies in flight: %d MiB   peak RSS: %.1f MiB (%.3f of the bodies)   RSS 1 s after: %.1f MiB\n", p * b, h / 1024, h / 1024 / (p * b), r / 1024
  printf "  answered %d of %d (400: the junk is no gzip file) in %s s\n", a, p, t }'
