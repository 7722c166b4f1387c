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
#  3. Slow clients beside normal traffic: SLOW_DOWNLOADS readers taking
#     4 KiB/s, SLOW_BODIES bodies at 200 B/s, SLOW_HEADS heads at a byte a
#     second, and, separately, FLOOD slow bodies at 200 B/s (more than the
#     connection cap): BusiMsg probes answered within 2 s, an upload, fast
#     BusiMsg requests (Python clients and wrk), peak memory, memory when
#     idle before and 10 s after, and how many slow clients of each kind
#     were held and cut.
#  4. Kept-alive small replies (a 612-byte file, /download/612, the web
#     page) with wrk, the stand-in against nginx serving the same bytes, the
#     servers on one core and wrk on another (taskset; CORE and WRK_CPUS,
#     else the two idlest cores), alternating, at least 5 rounds: requests
#     per second and the ratio to nginx; and the processor time per MiB of
#     a download of DL_MIB MiB (default 512) against nginx sending the file.
#     On a busy machine CHRT4=10 (root) runs this section's servers and
#     clients at that real-time priority.
#  5. Readers of /download/10^15 taking 10 B/s and 4, 16 and 64 KiB/s for
#     READ_SECONDS (with a link's segments and with loopback's): held or cut.
#
# Prints; asserts nothing. Needs python3, wrk and nginx (installed from
# Debian's archive when missing, with nginx's service kept from starting).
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
source "$ROOT/bench/lib/median.sh"
command -v python3 >/dev/null || { echo "missing python3" >&2; exit 1; }
# install_missing PACKAGE...: Debian's packages this bench measures with;
# no service of theirs starts on this machine.
install_missing() {
  local missing=() p
  for p in "$@"; do dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p"); done
  [ "${#missing[@]}" -gt 0 ] || return 0
  [ "$(id -u)" -eq 0 ] || { echo "missing ${missing[*]} (scripts/install-deps.sh, or run as root)" >&2; return 1; }
  local policy_made=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
    chmod +x /usr/sbin/policy-rc.d
    policy_made=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null || true
  [ -z "$policy_made" ] || rm -f /usr/sbin/policy-rc.d
}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/standin-load.XXXXXX")
# The slow clients' process of a scenario under way (ended with the bench,
# however it ends).
HOLDER=""
NGINX_PID=""
stop_nginx() {
  if [ -n "$NGINX_PID" ]; then
    kill "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    NGINX_PID=""
  fi
}
cleanup() {
  [ -z "$HOLDER" ] || kill "$HOLDER" 2>/dev/null || true
  stop_nginx
  stop_standin
  rm -rf "$WORK"
}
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


IA_DOC = (b'<?xml version="1.0" encoding="utf-8"?><BusiMsg><Auth>5806=BENCH-F</Auth>'
          b'<IARequest><CLASS>1</CLASS><IMSI>BENCH-F</IMSI></IARequest></BusiMsg>')

def ia_request():
    return (b"POST /hmu HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/X-aims-BusiMsg\r\n"
            b"Connection: close\r\nContent-Length: %d\r\n\r\n" % len(IA_DOC)) + IA_DOC

def hold(port, downloads, bodies, heads, ready):
    """Slow clients of three kinds until SIGTERM; each one the stand-in cuts connects again."""
    import resource, signal
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    starts = {"download": b"GET /download/104857600 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
              "body": (b"POST /hmu HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/X-aims-BusiMsg\r\n"
                       b"Content-Length: 1048576\r\n\r\n"),
              "head": b"POST /hmu HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "}
    # 4 KiB a second read; 20 bytes every 0.1 s sent; one head byte a second.
    every = {"download": 1.0, "body": 0.1, "head": 1.0}
    cut = {k: 0 for k in starts}
    def connect(kind):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
        # Segments of a real link: on loopback's 64 KiB ones a window opens
        # again only once 64 KiB were read, which at 4 KiB/s looks like a
        # stalled client for 16 s.
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 1400)
        s.settimeout(5)
        s.connect(("127.0.0.1", port))
        s.sendall(starts[kind])
        s.setblocking(False)
        return s
    kinds = ["download"] * downloads + ["body"] * bodies + ["head"] * heads
    conns = []
    for i, kind in enumerate(kinds):
        try:
            conns.append([kind, connect(kind), time.monotonic() + every[kind] * (i % 10) / 10])
        except OSError:
            conns.append([kind, None, 0.0])
    open(ready, "w").close()
    stop = [False]
    signal.signal(signal.SIGTERM, lambda *a: stop.__setitem__(0, True))
    status = ready + ".status"
    next_status = time.monotonic() + 1.0
    while not stop[0]:
        now = time.monotonic()
        for c in conns:
            kind, s, due = c
            if now < due:
                continue
            c[2] = now + every[kind]
            try:
                if s is None:
                    raise ConnectionError
                if kind == "download":
                    if s.recv(4096) == b"":
                        raise ConnectionError
                elif kind == "body":
                    s.send(b"x" * 20)
                else:
                    s.send(b"a")
            except BlockingIOError:
                pass
            except OSError:
                cut[kind] += 1
                if s is not None:
                    s.close()
                try:
                    c[1] = connect(kind)
                except OSError:
                    c[1] = None
        if now >= next_status:
            # How many of each kind are held now, and how many were cut so far.
            held = {k: 0 for k in starts}
            for kind, s, _ in conns:
                if s is not None:
                    held[kind] += 1
            with open(status + ".new", "w") as f:
                f.write(" ".join(f"{k}:{held[k]}/{cut[k]}" for k in starts if kinds.count(k)) + "\n")
            os.replace(status + ".new", status)
            next_status = now + 1.0
        time.sleep(0.05)
    print(" ".join(f"{k}={v}" for k, v in cut.items()), flush=True)

def readers(port, seconds, rates):
    """Readers of /download/10^15 at the given rates (bytes a second), one with a link's
    segments (1400) and one with loopback's each: held or cut after seconds."""
    get = b"GET /download/1000000000000000 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
    conns = []
    for rate in rates:
        for segment in (1400, 0):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            if segment:
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, segment)
            s.connect(("127.0.0.1", port))
            s.sendall(get)
            s.setblocking(False)
            conns.append({"rate": rate, "segment": segment or 65483, "s": s, "taken": 0, "cut": None})
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        elapsed = time.monotonic() - start
        for c in conns:
            if c["cut"] is not None:
                continue
            # A reset leaves what the kernel held readable: the state tells.
            if c["s"].getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 8)[0] in (7, 8):  # CLOSE, CLOSE_WAIT
                c["cut"] = elapsed
                continue
            due = int(elapsed * c["rate"]) - c["taken"]
            if due <= 0:
                continue
            try:
                data = c["s"].recv(min(due, 1 << 20))
                if not data:
                    c["cut"] = elapsed
                c["taken"] += len(data)
            except BlockingIOError:
                pass
            except OSError:
                c["cut"] = elapsed
        time.sleep(0.05)
    for c in conns:
        state = "held" if c["cut"] is None else f"cut after {c['cut']:.0f} s"
        print(f"{c['rate']} {c['segment']} {c['taken']} {state}")
        c["s"].close()

def probe(port):
    """10 BusiMsg requests one after another: how many were answered within 2 s, and the slowest."""
    lat = []
    for _ in range(10):
        t0 = time.monotonic()
        try:
            s = socket.create_connection(("127.0.0.1", port), 10)
            s.settimeout(10)
            s.sendall(ia_request())
            ok = b"<StatusCode>200</StatusCode>" in read_reply(s)
        except OSError:
            ok = False
        lat.append(time.monotonic() - t0 if ok else 99.0)
        time.sleep(0.2)
    print(f"{sum(1 for l in lat if l <= 2.0)} {max(lat):.3f}")

def fast_worker(port, threads, seconds):
    end = time.monotonic() + seconds
    counts = [0, 0]
    lock = threading.Lock()
    def run():
        while time.monotonic() < end:
            try:
                ok = b"<StatusCode>200</StatusCode>" in exchange(port, ia_request())
            except OSError:
                ok = False
            with lock:
                counts[0 if ok else 1] += 1
    ts = [threading.Thread(target=run) for _ in range(threads)]
    for t in ts: t.start()
    for t in ts: t.join()
    return counts

def fast(port, clients, seconds):
    """clients posting small BusiMsg requests for seconds, from 4 processes: requests/s and failures."""
    import multiprocessing
    procs = max(1, min(4, clients))
    shares = [clients // procs + (1 if i < clients % procs else 0) for i in range(procs)]
    start = time.monotonic()
    with multiprocessing.Pool(procs) as pool:
        results = pool.starmap(fast_worker, [(port, n, seconds) for n in shares])
    elapsed = time.monotonic() - start
    print(f"{sum(r[0] for r in results) / elapsed:.1f} {sum(r[1] for r in results)}")

if __name__ == "__main__":
    if sys.argv[1] == "load":
        load(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), int(sys.argv[6]))
    elif sys.argv[1] == "hold":
        hold(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6])
    elif sys.argv[1] == "probe":
        probe(int(sys.argv[2]))
    elif sys.argv[1] == "readers":
        readers(int(sys.argv[2]), float(sys.argv[3]), [int(r) for r in sys.argv[4].split(",")])
    elif sys.argv[1] == "fast":
        fast(int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]))
    else:
        burst(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
PY

# A BusiMsg post for wrk (kept alive, as wrk keeps its connections).
cat >"$WORK/post.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/X-aims-BusiMsg"
wrk.body = '<?xml version="1.0" encoding="utf-8"?><BusiMsg><Auth>5806=BENCH-W</Auth><IARequest><CLASS>1</CLASS><IMSI>BENCH-W</IMSI></IARequest></BusiMsg>'
LUA
# wrk_rate ARGS...: wrk's requests per second ("-" when wrk is missing or
# failed); on the cores WRK_PIN when it is set.
wrk_rate() {
  command -v wrk >/dev/null || { echo "-"; return; }
  local run=()
  [ -z "${WRK_PIN:-}" ] || run=(taskset -c "$WRK_PIN")
  timeout 120 "${run[@]}" wrk "$@" 2>/dev/null | awk '/^Requests\/sec:/ { print $2; found = 1 } END { if (!found) print "-" }'
}
# rss_kb PID: resident memory in KiB.
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

LINES=${LINES:-500}
SECTIONS=${SECTIONS:-1 2 3 4 5}
install_missing wrk nginx || true
section() { [[ " $SECTIONS " == *" $1 "* ]]; }
if section 1; then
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

fi

if section 2; then
echo "burst: $P posts of $BIG MiB at once"
start_server
read -r hwm rss answered took < <(python3 "$WORK/load.py" burst "$PORT" "$P" "$BIG" "$STANDIN_PID")
stop_standin
awk -v h="$hwm" -v r="$rss" -v p="$P" -v b="$BIG" -v a="$answered" -v t="$took" 'BEGIN {
  printf "  bodies in flight: %d MiB   peak RSS: %.1f MiB (%.3f of the bodies)   RSS 1 s after: %.1f MiB\n", p * b, h / 1024, h / 1024 / (p * b), r / 1024
  printf "  answered %d of %d (400: the junk is no gzip file) in %s s\n", a, p, t }'
fi

# ---- 3. three kinds of slow client beside normal traffic ----
SLOW_DOWNLOADS=${SLOW_DOWNLOADS:-1000}
SLOW_BODIES=${SLOW_BODIES:-100}
SLOW_HEADS=${SLOW_HEADS:-100}
FLOOD=${FLOOD:-3100}
FAST=${FAST:-16}
UPLOAD_ROWS=${UPLOAD_ROWS:-20000}
STOREBENCH="$BUILD_DIR/tests/plenvix-storebench"
REF_SERVER=""
[ -z "${REF_BUILD_DIR:-}" ] || REF_SERVER="$(realpath -m "$REF_BUILD_DIR")/server/plenvix-testserver"

# upload_rows URL: the results uploader delivering the filled rows; prints its seconds (99 when not all went).
upload_rows() {
  rm -rf "$WORK/up-home"
  cp -r "$WORK/rows" "$WORK/up-home"
  local t0 t1
  t0=$(date +%s.%N)
  PLENVIX_HOME="$WORK/up-home" QT_QPA_PLATFORM=offscreen "$STOREBENCH" upload "$1" >"$WORK/up.out" 2>"$WORK/up.err" || true
  t1=$(date +%s.%N)
  if grep -q '^delivered=1' "$WORK/up.out" && grep -q '^left_pending=0' "$WORK/up.out"; then
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
  else
    echo 99
  fi
}

# scenario BINARY SLOW: one run against a fresh stand-in (SLOW=1: with the
# slow clients of three kinds, SLOW=2: with the flood of slow bodies);
# prints "answered_within_2s slowest_s upload_s fast_rps fast_failed peak_kb
# wrk_rps idle_kb after_kb held/cut..." (after: 10 s after the load ended).
scenario() {
  local binary=$1 slow=$2 saved=$SERVER held="-"
  SERVER=$binary
  start_server
  SERVER=$saved
  sleep 1
  local idle
  idle=$(rss_kb "$STANDIN_PID")
  if [ "$slow" != 0 ]; then
    rm -f "$WORK/ready" "$WORK/ready.status"
    if [ "$slow" = 1 ]; then
      python3 "$WORK/load.py" hold "$PORT" "$SLOW_DOWNLOADS" "$SLOW_BODIES" "$SLOW_HEADS" "$WORK/ready" >"$WORK/hold.out" &
    else
      python3 "$WORK/load.py" hold "$PORT" 0 "$FLOOD" 0 "$WORK/ready" >"$WORK/hold.out" &
    fi
    HOLDER=$!
    for _ in $(seq 1200); do [ -e "$WORK/ready" ] && break; sleep 0.05; done
    sleep 2 # every slow client connected and under way
  fi
  local answered slowest upload rps failed peak wrps after
  read -r answered slowest < <(python3 "$WORK/load.py" probe "$PORT")
  upload=$(upload_rows "http://127.0.0.1:$PORT/hmu")
  read -r rps failed < <(python3 "$WORK/load.py" fast "$PORT" "$FAST" "$SECONDS_PER_RUN")
  wrps=$(wrk_rate -t2 -c"$FAST" -d"${SECONDS_PER_RUN}s" -s "$WORK/post.lua" "http://127.0.0.1:$PORT/hmu")
  peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$STANDIN_PID/status")
  if [ -n "$HOLDER" ]; then
    [ ! -e "$WORK/ready.status" ] || held=$(tr ' ' ',' <"$WORK/ready.status")
    kill "$HOLDER" 2>/dev/null || true
    wait "$HOLDER" 2>/dev/null || true
    HOLDER=""
  fi
  sleep 10
  after=$(rss_kb "$STANDIN_PID")
  stop_standin
  echo "$answered $slowest $upload $rps $failed $peak $wrps $idle $after $held"
}

if section 3; then
  if [ ! -x "$STOREBENCH" ]; then
    echo "section 3 needs the results uploader: ninja -C $BUILD_DIR plenvix-storebench" >&2
  else
    mkdir -p "$WORK/rows"
    PLENVIX_HOME="$WORK/rows" QT_QPA_PLATFORM=offscreen "$STOREBENCH" fill "$UPLOAD_ROWS" >/dev/null 2>&1
    sqlite3 "$WORK/rows/Documents/data.sqlite" "PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null
    echo "slow clients beside normal traffic: $SLOW_DOWNLOADS slow downloads, $SLOW_BODIES slow bodies," \
      "$SLOW_HEADS slow heads; $FAST fast clients for ${SECONDS_PER_RUN}s, an upload of $UPLOAD_ROWS rows; $RUNS runs"
    echo "  and, separately, a flood of $FLOOD slow bodies at 200 B/s"
    : >"$WORK/plain3"; : >"$WORK/slow3"; : >"$WORK/flood3"; : >"$WORK/ref3"
    for run in $(seq "$RUNS"); do
      scenario "$SERVER" 0 >>"$WORK/plain3"
      scenario "$SERVER" 1 >>"$WORK/slow3"
      scenario "$SERVER" 2 >>"$WORK/flood3"
      [ -z "$REF_SERVER" ] || scenario "$REF_SERVER" 0 >>"$WORK/ref3"
    done
    col3() { awk -v c="$2" '{ print $c }' "$1" | median; }
    sum3() { awk -v c="$2" '{ s += $c } END { print s + 0 }' "$1"; }
    min3() { awk -v c="$2" 'NR == 1 || $c < m { m = $c } END { print m + 0 }' "$1"; }
    mib() { awk -v k="$1" 'BEGIN { if (k == "-") print "-"; else printf "%.1f", k / 1024 }'; }
    printf '  %-22s %12s %10s %9s %11s %11s %9s %9s %10s\n' "" "BusiMsg<=2s" "slowest s" "upload s" "fast req/s" \
      "wrk req/s" "peak MiB" "idle MiB" "10s after"
    for kind in plain3 slow3 flood3 ref3; do
      [ -s "$WORK/$kind" ] || continue
      case $kind in plain3) name="without slow clients";; slow3) name="with slow clients";;
        flood3) name="with $FLOOD slow bodies";; ref3) name="reference, without";; esac
      printf '  %-22s %9s/10 %10s %9s %11s %11s %9s %9s %10s\n' "$name" "$(min3 "$WORK/$kind" 1)" "$(col3 "$WORK/$kind" 2)" \
        "$(col3 "$WORK/$kind" 3)" "$(col3 "$WORK/$kind" 4)" "$(col3 "$WORK/$kind" 7)" "$(mib "$(col3 "$WORK/$kind" 6)")" \
        "$(mib "$(col3 "$WORK/$kind" 8)")" "$(mib "$(col3 "$WORK/$kind" 9)")"
    done
    # Slow clients held and cut, per kind (kind:held/cut, at the end of each run).
    for kind in slow3 flood3; do
      [ -s "$WORK/$kind" ] || continue
      echo "  slow clients held/cut per run ($kind): $(awk '{ printf "%s%s", (NR > 1 ? "  " : ""), $10 } END { print "" }' "$WORK/$kind")"
    done
    echo "  (BusiMsg<=2s: the fewest of any run; fast requests failed: $(sum3 "$WORK/plain3" 5) without, $(sum3 "$WORK/slow3" 5) with slow clients)"
    awk -v u1="$(col3 "$WORK/slow3" 3)" -v u0="$(col3 "$WORK/plain3" 3)" -v f1="$(col3 "$WORK/slow3" 4)" \
        -v f0="$(col3 "$WORK/plain3" 4)" -v pk="$(awk -v c=6 'NR == 1 || $c > m { m = $c } END { print m }' "$WORK/slow3")" \
      'BEGIN { printf "  upload time ratio (with/without): %.2f   fast rate ratio (with/without): %.2f   highest peak with: %.1f MiB\n", u1 / u0, f1 / f0, pk / 1024 }'
    if [ -s "$WORK/ref3" ]; then
      awk -v f1="$(col3 "$WORK/slow3" 4)" -v f0="$(col3 "$WORK/plain3" 4)" -v r="$(col3 "$WORK/ref3" 4)" \
        'BEGIN { printf "  fast rate against the reference without slow clients: %.2f (with slow clients), %.2f (without)\n", f1 / r, f0 / r }'
    fi
  fi
fi

# ---- 4. kept-alive small replies and a download against nginx, one core each ----
# idle_cores N: the N cores that were idlest over the last half second,
# idlest first (other work on this machine keeps its cores).
idle_cores() {
  local a b
  a=$(grep '^cpu[0-9]' /proc/stat)
  sleep 0.5
  b=$(grep '^cpu[0-9]' /proc/stat)
  paste -d' ' <(echo "$a") <(echo "$b") | awk -v n="$1" '{
      # fields 1-11: before, 12-22: after; idle counts idle and iowait
      idle = ($16 + $17) - ($5 + $6); total = 0
      for (i = 13; i <= 22; i++) total += $i
      for (i = 2; i <= 11; i++) total -= $i
      printf "%s %.4f\n", substr($1, 4), (total > 0 ? idle / total : 0) }' |
    sort -k2,2gr | head -n "$1" | awk '{ print $1 }'
}
# cpu_ns PID...: processor time of these processes, every thread, in ns.
cpu_ns() {
  local pid total=0 t v
  for pid in "$@"; do
    for t in /proc/"$pid"/task/*/schedstat; do
      v=$(cut -d' ' -f1 "$t" 2>/dev/null) || v=0
      total=$((total + ${v:-0}))
    done
  done
  echo "$total"
}
if section 4; then
  NGINX=$(command -v nginx || echo /usr/sbin/nginx)
  if ! command -v wrk >/dev/null || [ ! -x "$NGINX" ] || ! command -v curl >/dev/null; then
    echo "section 4 needs wrk, nginx and curl (scripts/install-deps.sh)" >&2
  else
    # The servers share one core, wrk and curl take another: given by the
    # caller (CORE, WRK_CPUS), else the two idlest cores now.
    if [ -z "${CORE:-}" ] || [ -z "${WRK_CPUS:-}" ]; then
      mapfile -t picked < <(idle_cores 2)
      CORE=${CORE:-${picked[0]}}
      WRK_CPUS=${WRK_CPUS:-${picked[1]}}
    fi
    # CHRT4 (a real-time priority, e.g. 10; root): the servers, wrk and
    # curl run first-in first-out at that priority, so that other work on a
    # busy machine moves off their cores instead of taking turns with them
    # (taking turns favours the server with more threads ready).
    [ -z "${CHRT4:-}" ] || chrt -f -p "$CHRT4" $$ >/dev/null
    ROUNDS4=$((RUNS < 5 ? 5 : RUNS))
    DL_MIB=${DL_MIB:-512}
    echo "kept-alive small replies, wrk -t2 -c50 for ${SECONDS_PER_RUN}s on core(s) $WRK_CPUS; servers on core $CORE;" \
      "a download of $DL_MIB MiB by curl; $ROUNDS4 rounds, stand-in and nginx alternating"
    echo "  load average before: $(cut -d' ' -f1-3 /proc/loadavg)${CHRT4:+; real-time priority $CHRT4}"
    mkdir -p "$WORK/www" "$WORK/nginx"
    rm -rf "$WORK/data"; mkdir -p "$WORK/data/files/small"
    head -c 612 /dev/urandom >"$WORK/www/612.bin"
    cp "$WORK/www/612.bin" "$WORK/data/files/small/"
    STANDIN_CPUS=$CORE start_standin "$WORK/data"
    # The same bytes for nginx: the stand-in's page and its download.
    curl -sS --fail -o "$WORK/www/index.html" "http://127.0.0.1:$STANDIN_PORT/www/index.html"
    curl -sS --fail -o "$WORK/www/download.bin" "http://127.0.0.1:$STANDIN_PORT/download/$((DL_MIB << 20))"
    PAGE_BYTES=$(stat -c %s "$WORK/www/index.html")
    chmod a+rx "$WORK" "$WORK/www"; chmod a+r "$WORK/www/"*
    NGINX_PORT=$(free_port)
    cat >"$WORK/nginx/nginx.conf" <<NGINXCONF
worker_processes 1;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  default_type application/octet-stream;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $WORK/www;
  }
}
NGINXCONF
    taskset -c "$CORE" "$NGINX" -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" >/dev/null 2>&1 &
    NGINX_PID=$!
    for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$NGINX_PORT") 2>/dev/null && break; sleep 0.05; done
    # nginx's worker does the work; its processor time counts with the master's.
    nginx_pids() { echo "$NGINX_PID" $(cat /proc/"$NGINX_PID"/task/*/children 2>/dev/null); }
    # download_cpu URL PID...: ns of processor time the processes spent per
    # MiB of one download of URL ("-" when the body was short).
    download_cpu() {
      local url=$1 before after size
      shift
      before=$(cpu_ns "$@")
      size=$(taskset -c "$WRK_CPUS" curl -s -o /dev/null -w '%{size_download}' "$url" || echo 0)
      after=$(cpu_ns "$@")
      if [ "$size" = "$((DL_MIB << 20))" ]; then
        awk -v a="$before" -v b="$after" -v m="$DL_MIB" 'BEGIN { printf "%.0f\n", (b - a) / m }'
      else
        echo "-"
      fi
    }
    # Both read the page, the file and the pattern from memory: one fetch of each first.
    curl -s -o /dev/null "http://127.0.0.1:$NGINX_PORT/download.bin"
    curl -s -o /dev/null "http://127.0.0.1:$NGINX_PORT/index.html"
    : >"$WORK/small4"
    S="http://127.0.0.1:$STANDIN_PORT"
    G="http://127.0.0.1:$NGINX_PORT"
    w4() { WRK_PIN=$WRK_CPUS wrk_rate -t2 -c50 -d"${SECONDS_PER_RUN}s" "$1"; }
    for run in $(seq "$ROUNDS4"); do
      sf=$(w4 "$S/files/small/612.bin"); nf=$(w4 "$G/612.bin")
      sd=$(w4 "$S/download/612"); nd=$(w4 "$G/612.bin")
      sp=$(w4 "$S/www/index.html"); np=$(w4 "$G/index.html")
      sc=$(download_cpu "$S/download/$((DL_MIB << 20))" "$STANDIN_PID")
      nc=$(download_cpu "$G/download.bin" $(nginx_pids))
      echo "$sf $nf $sd $nd $sp $np $sc $nc" >>"$WORK/small4"
    done
    stop_standin
    stop_nginx
    [ -z "${CHRT4:-}" ] || chrt -o -p 0 $$ >/dev/null
    echo "  load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
    col4() { awk -v c="$1" '{ print $c }' "$WORK/small4" | median; }
    ratio4() { awk -v a="$1" -v b="$2" '{ if ($a != "-" && $b != "-" && $b > 0) print $a / $b }' "$WORK/small4" | median; }
    us() { awk -v n="$1" 'BEGIN { if (n == "-") print "-"; else printf "%.1f", n / 1000 }'; }
    printf '  %-32s %10s %10s   %s\n' "" "stand-in" "nginx" "ratio to nginx (median of the rounds' ratios)"
    printf '  %-32s %10s %10s   %s\n' "612-byte file, req/s" "$(col4 1)" "$(col4 2)" "$(ratio4 1 2)"
    printf '  %-32s %10s %10s   %s\n' "/download/612 (nginx: the file)" "$(col4 3)" "$(col4 4)" "$(ratio4 3 4)"
    printf '  %-32s %10s %10s   %s\n' "$PAGE_BYTES-byte page, req/s" "$(col4 5)" "$(col4 6)" "$(ratio4 5 6)"
    printf '  %-32s %10s %10s   %s\n' "CPU per MiB of a download, us" "$(us "$(col4 7)")" "$(us "$(col4 8)")" \
      "$(ratio4 7 8)"
    # Each round: file, nginx, download, nginx, page, nginx req/s; CPU ns/MiB stand-in, nginx.
    sed 's/^/    round: /' "$WORK/small4"
  fi
fi

# ---- 5. readers at a few KiB a second ----
READ_SECONDS=${READ_SECONDS:-80}
if section 5; then
  echo "readers of /download/10^15 at 10 B/s and 4, 16 and 64 KiB/s for ${READ_SECONDS}s (minimum rate: 1 KiB in 10 s)"
  start_server
  python3 "$WORK/load.py" readers "$PORT" "$READ_SECONDS" 10,4096,16384,65536 | while read -r rate segment taken state; do
    printf '  %6s B/s, %5s-byte segments: %s (%s bytes taken)\n' "$rate" "$segment" "$state" "$taken"
  done
  stop_standin
fi
