#!/usr/bin/python3
"""FTP server for tests and benchmarks (pyftpdlib).

Serves a folder on one address and port, with the given users, and writes
one JSON line per event to --log so tests can read what happened: logins
(and failed ones), which data-connection command each transfer used
(passive: PASV or EPSV; active: PORT or EPRT) and from which address the
data connection came, files sent and received (complete or not) with their
sizes, and disconnections.

Failing servers: --drop-data-after N closes a data connection once it has
moved N bytes (either way) and answers "426" on the control connection, as a
server whose data connection broke; --reset-control-after N resets the
control connection (TCP RST) once a data connection has moved N bytes, and
the data connection closes with it, as a server that went away.

  ftp_peer.py --port 2121 --root DIR --user tester:secret \
      --file pub/10M.rar=10485760 --mkdir up --log events.jsonl

Prints "READY <port>" on stdout once it listens. Stop it by its process id.
"""
import argparse
import json
import os
import socket
import struct
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.log import logger
from pyftpdlib.servers import FTPServer

PASSIVE = ("PASV", "EPSV")
ACTIVE = ("PORT", "EPRT")


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--root", required=True)
    p.add_argument("--user", action="append", default=[], help="NAME:PASSWORD (full rights in --root)")
    p.add_argument("--file", action="append", default=[], help="RELATIVE_PATH=SIZE: a file of zero bytes")
    p.add_argument("--mkdir", action="append", default=[], help="RELATIVE_PATH: a folder")
    p.add_argument("--log", help="file for the JSON event lines")
    p.add_argument("--rate", type=int, default=0, help="data rate limit in bytes per second (0: none)")
    p.add_argument("--no-passive", action="store_true", help="refuse PASV and EPSV")
    p.add_argument("--no-active", action="store_true", help="refuse PORT and EPRT")
    p.add_argument("--no-epsv", action="store_true", help="refuse EPSV only (clients fall back to PASV)")
    p.add_argument("--no-size", action="store_true", help="refuse SIZE (the client learns no file size)")
    p.add_argument("--masquerade", help="address to name in PASV replies")
    p.add_argument("--passive-ports", help="FIRST-LAST: ports for passive data connections")
    p.add_argument("--drop-data-after", type=int, default=0,
                   help="BYTES: close each data connection after that many bytes, answering 426")
    p.add_argument("--reset-control-after", type=int, default=0,
                   help="BYTES: reset the control connection once a data connection moved that many bytes")
    return p.parse_args()


def make_tree(root, files, folders):
    os.makedirs(root, exist_ok=True)
    for rel in folders:
        os.makedirs(os.path.join(root, rel), exist_ok=True)
    for spec in files:
        rel, _, size = spec.rpartition("=")
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path) or root, exist_ok=True)
        with open(path, "wb") as f:
            f.truncate(int(size))


class EventLog:
    def __init__(self, path):
        self._lock = threading.Lock()
        self._file = open(path, "a", buffering=1) if path else None

    def write(self, **event):
        if not self._file:
            return
        with self._lock:
            self._file.write(json.dumps(event, sort_keys=True) + "\n")
            self._file.flush()


def make_cutting_dtp(base, args, log):
    """A data channel that fails the transfer part-way (see the options)."""
    drop = args.drop_data_after > 0
    limit = args.drop_data_after if drop else args.reset_control_after

    class Cutting(base):
        _cut_scheduled = False

        def use_sendfile(self):
            return False  # every byte goes through send(), where it is counted

        def _count(self):
            if not self._cut_scheduled and self.get_transmitted_bytes() >= limit:
                self._cut_scheduled = True
                self.ioloop.call_later(0, self._cut, _errback=self.handle_error)

        def send(self, data):
            sent = base.send(self, data)
            self._count()
            return sent

        def recv(self, buffer_size):
            chunk = base.recv(self, buffer_size)
            self._count()
            return chunk

        def _cut(self):
            if self._closed:
                return
            moved = self.get_transmitted_bytes()
            if drop:
                log.write(event="data_dropped", bytes=moved)
                self._resp = ("426 Connection closed; transfer aborted.", logger.info)
                self.close()
                return
            log.write(event="control_reset", bytes=moved)
            control = self.cmd_channel
            try:
                control.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            except OSError:
                pass
            control.close()

    return Cutting


def make_handler(args, log):
    commands = dict(FTPHandler.proto_cmds)
    refused = set()
    if args.no_passive:
        refused.update(PASSIVE)
    if args.no_active:
        refused.update(ACTIVE)
    if args.no_epsv:
        refused.add("EPSV")
    if args.no_size:
        refused.add("SIZE")
    for name in refused:
        commands.pop(name, None)

    class Handler(FTPHandler):
        proto_cmds = commands
        _data_command = None

        def _remember(self, command):
            self._data_command = command

        def ftp_PASV(self, line):
            self._remember("PASV")
            return FTPHandler.ftp_PASV(self, line)

        def ftp_EPSV(self, line):
            self._remember("EPSV")
            return FTPHandler.ftp_EPSV(self, line)

        def ftp_PORT(self, line):
            self._remember("PORT")
            return FTPHandler.ftp_PORT(self, line)

        def ftp_EPRT(self, line):
            self._remember("EPRT")
            return FTPHandler.ftp_EPRT(self, line)

        def _mode(self):
            if self._data_command in PASSIVE:
                return "passive"
            if self._data_command in ACTIVE:
                return "active"
            return None

        def _on_dtp_connection(self):
            peer = None
            try:
                peer = self.data_channel.socket.getpeername()[0]
            except Exception:
                pass
            log.write(event="data_connection", mode=self._mode(), command=self._data_command, peer=peer)
            return FTPHandler._on_dtp_connection(self)

        def _file_event(self, event, path):
            try:
                size = os.path.getsize(path)
            except OSError:
                size = None
            rel = "/" + os.path.relpath(path, os.path.realpath(args.root))
            log.write(event=event, mode=self._mode(), command=self._data_command, path=rel, size=size)

        def on_login(self, username):
            log.write(event="login", user=username)

        def on_login_failed(self, username, password):
            log.write(event="login_failed", user=username)

        def on_file_sent(self, file):
            self._file_event("file_sent", file)

        def on_file_received(self, file):
            self._file_event("file_received", file)

        def on_incomplete_file_sent(self, file):
            self._file_event("incomplete_file_sent", file)

        def on_incomplete_file_received(self, file):
            self._file_event("incomplete_file_received", file)

        def on_disconnect(self):
            log.write(event="disconnect")

    if args.rate > 0:
        class Throttled(ThrottledDTPHandler):
            read_limit = args.rate
            write_limit = args.rate
        Handler.dtp_handler = Throttled
    else:
        Handler.dtp_handler = DTPHandler
    if args.drop_data_after > 0 or args.reset_control_after > 0:
        Handler.dtp_handler = make_cutting_dtp(Handler.dtp_handler, args, log)
    if args.masquerade:
        Handler.masquerade_address = args.masquerade
    if args.passive_ports:
        first, _, last = args.passive_ports.partition("-")
        Handler.passive_ports = range(int(first), int(last or first) + 1)
    Handler.banner = "plenvix test FTP peer ready."
    return Handler


def main():
    args = parse_args()
    root = os.path.realpath(args.root)
    make_tree(root, args.file, args.mkdir)
    log = EventLog(args.log)
    authorizer = DummyAuthorizer()
    for spec in args.user:
        name, _, password = spec.partition(":")
        authorizer.add_user(name, password, root, perm="elradfmwMT")
    handler = make_handler(args, log)
    handler.authorizer = authorizer
    server = FTPServer((args.host, args.port), handler)
    log.write(event="ready", port=server.address[1])
    print("READY %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
