#!/usr/bin/python3
"""A small DNS server for tests and benchmarks: answers A queries over UDP
from a fixed zone below plenvix.test, after a set delay, so lookup times can
be measured against a known floor (this kernel has no netem). Run it inside
a test's network namespace, whose resolv.conf names it.

    /usr/bin/python3 scripts/peers/dns_standin.py [--listen 127.0.0.1] [--port 53]
        [--delay-ms 5] [--delays 30,silent,50] [--ready-file F] [--log F]
        [--commands]

--delays gives the behaviour of the first queries in arrival order (a delay
in ms, or "silent" for no answer); later queries use --delay-ms. --log
appends one line per query: "<name> <hex of the datagram>".

--commands reads lines on standard input. "arm PID SIGNAL DELAY-MS": the
query for silent.plenvix.test that is waiting unanswered (one that arrived
within the last 0.3 s), or else the next one, sends SIGNAL to process PID
at once and is answered NXDOMAIN DELAY-MS later; "fired NAME" then goes to
standard output. This ends a client while a chosen lookup of it waits, with
the answer arriving just after the end.

Names (anything else gets NXDOMAIN):
  a.plenvix.test        one A record, 192.0.2.10
  cname.plenvix.test    CNAME a.plenvix.test, then its A record
  multi.plenvix.test    three A records, 192.0.2.21 to .23
  local.plenvix.test    one A record, 127.0.0.1 (a server on this machine)
  many.plenvix.test     30 A records, 198.51.100.1 to .30
  deleg.plenvix.test    no answer; NS ns1/ns2.deleg.plenvix.test in the
                        authority section, ns1's address as additional
  nx.plenvix.test       NXDOMAIN with the zone's SOA
  silent.plenvix.test   never answered
  spoof.plenvix.test    first a reply with another ID (192.0.2.66), then
                        the real one (192.0.2.99)
  Malformed replies (each carries an A record a lenient reader might take):
  loop.plenvix.test     an owner name that points at itself
  long.plenvix.test     an owner name of over 255 bytes
  counts.plenvix.test   ANCOUNT 40 with one record in the datagram
  past.plenvix.test     an A record cut off after 2 of its 4 address bytes
  short.plenvix.test    a datagram of 6 bytes
"""
import argparse
import os
import select
import socket
import struct
import sys
import threading
import time

ZONE = "plenvix.test"


def encode_name(name):
    out = b""
    for label in name.strip(".").split("."):
        if label:
            raw = label.encode("ascii")
            out += bytes([len(raw)]) + raw
    return out + b"\0"


def read_question(data):
    """(id, flags, name, qtype, end offset of the question) or None."""
    if len(data) < 12:
        return None
    qid, flags, qd = struct.unpack("!HHH", data[:6])
    if qd < 1:
        return None
    pos, labels = 12, []
    while pos < len(data):
        n = data[pos]
        if n == 0:
            pos += 1
            break
        if n >= 64 or pos + 1 + n > len(data):
            return None
        labels.append(data[pos + 1:pos + 1 + n].decode("latin-1"))
        pos += 1 + n
    if pos + 4 > len(data):
        return None
    qtype, _qclass = struct.unpack("!HH", data[pos:pos + 4])
    return qid, flags, ".".join(labels).lower(), qtype, pos + 4


def header(qid, rd, rcode, qd, an, ns, ar):
    flags = 0x8000 | 0x0400 | (rd & 0x0100) | 0x0080 | rcode
    return struct.pack("!HHHHHH", qid, flags, qd, an, ns, ar)


def rr(owner, rtype, rdata, ttl=300):
    return owner + struct.pack("!HHIH", rtype, 1, ttl, len(rdata)) + rdata


def a_rdata(address):
    return socket.inet_aton(address)


QNAME_PTR = b"\xc0\x0c"  # the question's name


def answer(data):
    """The datagrams to send back for one query (a list), or None."""
    q = read_question(data)
    if q is None:
        return None
    qid, flags, name, _qtype, qend = q
    question = data[12:qend]
    rd = flags & 0x0100

    def reply(rcode, answers=(), authority=(), additional=(), an=None, qid_=None):
        return header(qid if qid_ is None else qid_, rd, rcode, 1,
                      len(answers) if an is None else an, len(authority), len(additional)) \
            + question + b"".join(answers) + b"".join(authority) + b"".join(additional)

    soa = rr(encode_name(ZONE), 6, encode_name("ns1." + ZONE) + encode_name("admin." + ZONE)
             + struct.pack("!IIIII", 1, 3600, 600, 86400, 60))
    if name == "a." + ZONE:
        return [reply(0, [rr(QNAME_PTR, 1, a_rdata("192.0.2.10"))])]
    if name == "cname." + ZONE:
        target = encode_name("a." + ZONE)
        # the A record's owner points at the CNAME's target
        target_offset = 12 + len(question) + 12
        return [reply(0, [rr(QNAME_PTR, 5, target),
                          rr(struct.pack("!H", 0xC000 | target_offset), 1, a_rdata("192.0.2.10"))])]
    if name == "local." + ZONE:
        return [reply(0, [rr(QNAME_PTR, 1, a_rdata("127.0.0.1"))])]
    if name == "multi." + ZONE:
        return [reply(0, [rr(QNAME_PTR, 1, a_rdata("192.0.2.%d" % i)) for i in (21, 22, 23)])]
    if name == "many." + ZONE:
        return [reply(0, [rr(QNAME_PTR, 1, a_rdata("198.51.100.%d" % i)) for i in range(1, 31)])]
    if name == "deleg." + ZONE:
        ns1, ns2 = encode_name("ns1.deleg." + ZONE), encode_name("ns2.deleg." + ZONE)
        return [reply(0, [], [rr(QNAME_PTR, 2, ns1), rr(QNAME_PTR, 2, ns2)],
                      [rr(ns1, 1, a_rdata("192.0.2.53"))])]
    if name == "nx." + ZONE:
        return [reply(3, [], [soa])]
    if name == "silent." + ZONE:
        return []
    if name == "spoof." + ZONE:
        return [reply(0, [rr(QNAME_PTR, 1, a_rdata("192.0.2.66"))], qid_=(qid + 1) & 0xFFFF),
                reply(0, [rr(QNAME_PTR, 1, a_rdata("192.0.2.99"))])]
    if name == "loop." + ZONE:
        owner_offset = 12 + len(question)
        return [reply(0, [rr(struct.pack("!H", 0xC000 | owner_offset), 1, a_rdata("192.0.2.77"))])]
    if name == "long." + ZONE:
        owner = b"".join(bytes([63]) + b"x" * 63 for _ in range(5)) + b"\0"
        return [reply(0, [rr(owner, 1, a_rdata("192.0.2.77"))])]
    if name == "counts." + ZONE:
        return [reply(0, [rr(QNAME_PTR, 1, a_rdata("192.0.2.77"))], an=40)]
    if name == "past." + ZONE:
        return [reply(0, [rr(QNAME_PTR, 1, a_rdata("192.0.2.77"))])[:-2]]
    if name == "short." + ZONE:
        return [data[:2] + b"\x81\x80\x00\x01"]
    return [reply(3, [], [soa])]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--listen", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=53)
    parser.add_argument("--delay-ms", type=float, default=0.0)
    parser.add_argument("--delays", default="")
    parser.add_argument("--ready-file")
    parser.add_argument("--log")
    parser.add_argument("--commands", action="store_true")
    args = parser.parse_args()

    family = socket.AF_INET6 if ":" in args.listen else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_DGRAM)
    sock.bind((args.listen, args.port))
    plan = [p.strip() for p in args.delays.split(",") if p.strip()]
    lock = threading.Lock()

    def send_later(datagrams, peer, delay_ms):
        time.sleep(delay_ms / 1000.0)
        for d in datagrams:
            with lock:
                sock.sendto(d, peer)

    armed = None     # (pid, signal, delay in ms) of an "arm" command
    waiting = None   # (arrival, datagram, peer) of the last silent query

    def fire(data, peer):
        pid, signum, delay = armed
        try:
            os.kill(pid, signum)
        except OSError:
            pass
        q = read_question(data)
        rd = q[1] & 0x0100
        question = data[12:q[4]]
        reply = header(q[0], rd, 3, 1, 0, 0, 0) + question
        threading.Thread(target=send_later, args=([reply], peer, delay), daemon=True).start()
        sys.stdout.write("fired %s\n" % q[2])
        sys.stdout.flush()

    if args.ready_file:
        with open(args.ready_file, "w") as f:
            f.write("ready\n")
    while True:
        if args.commands:
            ready, _, _ = select.select([sock, sys.stdin], [], [])
            if sys.stdin in ready:
                line = sys.stdin.readline()
                if not line:
                    args.commands = False
                    continue
                words = line.split()
                if len(words) == 4 and words[0] == "arm":
                    armed = (int(words[1]), int(words[2]), float(words[3]))
                    if waiting and time.monotonic() - waiting[0] < 0.3:
                        fire(waiting[1], waiting[2])
                        armed = waiting = None
            if sock not in ready:
                continue
        data, peer = sock.recvfrom(65536)
        q = read_question(data)
        if q and q[2] == "silent." + ZONE and args.commands:
            if armed:
                fire(data, peer)
                armed = waiting = None
            else:
                waiting = (time.monotonic(), data, peer)
        if args.log:
            with open(args.log, "a") as f:
                f.write("%s %s\n" % (q[2] if q else "-", data.hex()))
        step = plan.pop(0) if plan else None
        if step == "silent":
            continue
        delay = float(step) if step is not None else args.delay_ms
        datagrams = answer(data)
        if not datagrams:
            continue
        threading.Thread(target=send_later, args=(datagrams, peer, delay), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
