#!/usr/bin/python3
"""An HTTPS peer for the rate tests, on 127.0.0.1 (or --listen).

Takes TLS connections (offering the ALPN protocols "h2" and "http/1.1", so
that a client that offers HTTP/2 gets it), reads one HTTP/1.1 request with
a Content-Length body (at most --max-body bytes; the body is counted and
dropped), answers it with --status, and prints one JSON line per request:
the server name the client sent (SNI), the ALPN protocol agreed, the request
line, the Host field and the body bytes read. A GET of /download/N is
answered with N zero bytes, any other GET with the body "at ADDRESS" (the
address the connection came to). A connection whose first byte is not a
TLS handshake is held open and never read (a stand-in for another
connection of the client's process to the same port).

--handshake-delay-ms holds the client's first handshake message that long
before the handshake goes on (a server slow to answer it, as a loaded one
is): the TCP connection is taken at once. --answer-delay-ms holds the
answer to an upload that long after its whole body was read (a server that
takes the body at once and answers late).

The first line on stdout is the port. Ends on SIGTERM or when stdin closes.

Usage: tls_upload_peer.py --cert PEM --key PEM [--status 200] [--max-body BYTES]
           [--listen ADDRESS] [--port N] [--handshake-delay-ms MS] [--answer-delay-ms MS]
"""
import argparse
import json
import socket
import ssl
import sys
import threading
import time

HEAD_LIMIT = 64 * 1024
READ_TIMEOUT = 30

lock = threading.Lock()
held = []
names = {}  # the server name each TLS connection sent, by its socket


def on_name(sslsocket, name, ctx):
    with lock:
        names[id(sslsocket)] = name


def report(record):
    with lock:
        sys.stdout.write(json.dumps(record) + "\n")
        sys.stdout.flush()


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        if len(data) > HEAD_LIMIT:
            raise ValueError("head too long")
        chunk = conn.recv(65536)
        if not chunk:
            raise ValueError("closed in the head")
        data += chunk
    end = data.index(b"\r\n\r\n") + 4
    return data[:end], len(data) - end


def serve_get(conn, request_line):
    path = request_line.split(" ")[1] if " " in request_line else "/"
    if path.startswith("/download/") and path[len("/download/"):].isdigit():
        size = int(path[len("/download/"):])
        conn.sendall(("HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % size).encode())
        block = bytes(1 << 16)
        left = size
        while left > 0:
            n = min(left, len(block))
            conn.sendall(block[:n])
            left -= n
    else:
        body = ("at " + conn.getsockname()[0]).encode()
        conn.sendall(("HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                      % len(body)).encode() + body)
    report({"request": request_line})
    conn.close()


def serve(raw, context, args):
    raw.settimeout(READ_TIMEOUT)
    try:
        first = raw.recv(1, socket.MSG_PEEK)
    except OSError:
        raw.close()
        return
    if first != b"\x16":
        with lock:
            held.append(raw)  # never read
        return
    if args.handshake_delay_ms > 0:
        time.sleep(args.handshake_delay_ms / 1000.0)
    try:
        conn = context.wrap_socket(raw, server_side=True)
        head, early = read_head(conn)
        lines = head.decode("latin-1").split("\r\n")
        if lines[0].startswith("GET "):
            serve_get(conn, lines[0])
            return
        fields = {}
        for line in lines[1:]:
            if ":" in line:
                key, value = line.split(":", 1)
                fields[key.strip().lower()] = value.strip()
        length = min(int(fields.get("content-length", "0")), args.max_body)
        got = early
        while got < length:
            chunk = conn.recv(min(1 << 20, length - got))
            if not chunk:
                break
            got += len(chunk)
        if args.answer_delay_ms > 0:
            time.sleep(args.answer_delay_ms / 1000.0)
        reason = {200: "OK", 413: "Payload Too Large", 503: "Service Unavailable"}.get(args.status, "Status")
        conn.sendall(("HTTP/1.1 %d %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                      % (args.status, reason)).encode())
        with lock:
            sni = names.pop(id(conn), None)
        report({"sni": sni, "alpn": conn.selected_alpn_protocol(), "request": lines[0],
                "host": fields.get("host"), "body": got})
        conn.close()
    except (OSError, ValueError, ssl.SSLError) as error:
        report({"error": str(error)})
        raw.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--max-body", type=int, default=1 << 31)
    parser.add_argument("--listen", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--handshake-delay-ms", type=int, default=0)
    parser.add_argument("--answer-delay-ms", type=int, default=0)
    args = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    context.set_alpn_protocols(["h2", "http/1.1"])
    context.sni_callback = on_name
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.listen, args.port))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)

    def accept():
        while True:
            raw, _ = listener.accept()
            threading.Thread(target=serve, args=(raw, context, args), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.read()  # the test closes it to end the peer


if __name__ == "__main__":
    main()
