#!/usr/bin/env python3
"""Stand-in resource server: the RPC protocol of image fetches.

    python3 tools/ressrv/ressrv.py [--port N] [--dir DIR] [--log FILE]
                                   [--set key=value ...]

Listens on 127.0.0.1 only (port 0 or none: a free one) and prints
"ressrv listening on 127.0.0.1 PORT" as its first line. Clients open a new
connection per call; each connection may carry any number of requests.

Requests (all integers big-endian): a 4-byte opcode, then its body.
    0   ping         reply: u32 server error code
    32  login port   reply: u32 error code, u32 login port
    48  fetch        body: u32 count, count names of 64 bytes (zero-padded);
                     reply per name: a 76-byte header {u32 error_code,
                     name[64], u32 size, u32 version}, then size data bytes
                     when error_code is 0 (none after an error)
The data of a name is the file of that name in DIR; a name that is no plain
file name there gets error code 1 and no data.

Every request is appended to the log file as one line:
"SECONDS opcode [name ...]" (seconds since the server started, flushed).

Knobs (--set key=value). Those that take NAMES apply to the fetches of the
names listed (comma-separated), or to every fetch with "*":
    ping_error=N       the error code of a ping (default 0)
    login_error=N      the error code of a login-port call (default 0)
    loginport=N        the login port given (default 8025)
    version=N          the version in every fetch header (default 2)
    split=NAMES        the header goes out as 40 bytes, a gap, then 36
    trickle=NAMES      data goes out in pieces of trickle_size bytes
                       (default 1000), trickle_gap seconds apart (default 0.02)
    error=NAMES        the header carries error_code (default 3), no data
    wrongname=NAMES    the header names "wrong-name" instead of the request
    oversize=NAMES     the header's size is oversize_size (default 0x7FFFFFFF)
    cut=NAMES          the connection closes after half the data
    silent=NAMES       never answer (with "*" also pings and login ports)
    delay=S            wait S seconds before each reply
    gap=S              the gap of split (default 0.05)
    lifetime=S         the server ends after S seconds (default 900)
"""

import argparse
import os
import socket
import socketserver
import struct
import sys
import threading
import time

NAME_SIZE = 64
MAX_NAMES = 64


class Knobs:
    def __init__(self, sets):
        self.sets = sets

    def num(self, key, default):
        try:
            return int(self.sets.get(key, default), 0)
        except (TypeError, ValueError):
            return default

    def real(self, key, default):
        try:
            return float(self.sets.get(key, default))
        except (TypeError, ValueError):
            return default

    def names(self, key):
        return set(n for n in self.sets.get(key, "").split(",") if n)

    def hits(self, key, name):
        listed = self.names(key)
        return "*" in listed or name in listed


class Handler(socketserver.BaseRequestHandler):
    def read_exact(self, count):
        data = bytearray()
        while len(data) < count:
            piece = self.request.recv(count - len(data))
            if not piece:
                return None
            data += piece
        return bytes(data)

    def handle(self):
        # Clients close (or reset) at any time, also in the middle of a reply.
        try:
            self.serve()
        except OSError:
            pass

    def serve(self):
        srv = self.server
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        while True:
            head = self.read_exact(4)
            if head is None:
                return
            (opcode,) = struct.unpack(">I", head)
            if opcode in (0, 32):
                srv.log(opcode, [])
                if "*" in srv.knobs.names("silent"):
                    self.wait_for_close()
                    return
                self.pause()
                if opcode == 0:
                    self.request.sendall(struct.pack(">I", srv.knobs.num("ping_error", 0)))
                else:
                    self.request.sendall(struct.pack(">II", srv.knobs.num("login_error", 0),
                                                     srv.knobs.num("loginport", 8025)))
            elif opcode == 48:
                raw = self.read_exact(4)
                if raw is None:
                    return
                (count,) = struct.unpack(">I", raw)
                if count > MAX_NAMES:
                    srv.log(opcode, ["<count %d>" % count])
                    return
                names = []
                for _ in range(count):
                    field = self.read_exact(NAME_SIZE)
                    if field is None:
                        return
                    names.append(field.split(b"\0", 1)[0])
                srv.log(opcode, [n.decode("latin-1") for n in names])
                for name in names:
                    if not self.fetch(name):
                        return
            else:
                srv.log(opcode, ["<unknown opcode>"])
                return

    def pause(self):
        delay = self.server.knobs.real("delay", 0.0)
        if delay > 0:
            time.sleep(delay)

    def wait_for_close(self):
        # Reads and drops whatever comes until the client closes.
        while True:
            try:
                if not self.request.recv(4096):
                    return
            except OSError:
                return

    def fetch(self, name):
        """Answers one name; False when the connection is to end."""
        srv = self.server
        knobs = srv.knobs
        text = name.decode("latin-1")
        if knobs.hits("silent", text):
            self.wait_for_close()
            return False
        self.pause()
        data = srv.content(text)
        code = 0 if data is not None else 1
        if knobs.hits("error", text):
            code = knobs.num("error_code", 3)
        if code != 0:
            data = b""
        size = len(data)
        if knobs.hits("oversize", text):
            size = knobs.num("oversize_size", 0x7FFFFFFF)
        reply_name = b"wrong-name" if knobs.hits("wrongname", text) else name
        header = struct.pack(">I64sII", code, reply_name[:NAME_SIZE], size & 0xFFFFFFFF,
                             knobs.num("version", 2))
        if knobs.hits("split", text):
            self.request.sendall(header[:40])
            time.sleep(knobs.real("gap", 0.05))
            self.request.sendall(header[40:])
        else:
            self.request.sendall(header)
        if knobs.hits("cut", text):
            self.request.sendall(data[:len(data) // 2])
            return False
        if knobs.hits("trickle", text):
            step = max(1, knobs.num("trickle_size", 1000))
            gap = knobs.real("trickle_gap", 0.02)
            for start in range(0, len(data), step):
                self.request.sendall(data[start:start + step])
                time.sleep(gap)
        else:
            self.request.sendall(data)
        return True


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True

    def __init__(self, port, directory, log, sets):
        super().__init__(("127.0.0.1", port), Handler)
        self.directory = directory
        self.knobs = Knobs(sets)
        self.log_file = open(log, "a", encoding="latin-1") if log else None
        self.lock = threading.Lock()
        self.start = time.monotonic()

    def log(self, opcode, names):
        if not self.log_file:
            return
        with self.lock:
            self.log_file.write("%.3f %d%s\n" % (time.monotonic() - self.start, opcode,
                                                 "".join(" " + n for n in names)))
            self.log_file.flush()

    def content(self, name):
        """The bytes served for a name, or None when there are none."""
        if not self.directory or not name or name in (".", ".."):
            return None
        if "/" in name or "\\" in name or "\0" in name:
            return None
        path = os.path.join(self.directory, name)
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()


def main():
    ap = argparse.ArgumentParser(description="stand-in resource server")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--dir")
    ap.add_argument("--log")
    ap.add_argument("--set", action="append", dest="sets", metavar="KEY=VALUE")
    opts = ap.parse_args()
    sets = {}
    for item in opts.sets or []:
        key, sep, value = item.partition("=")
        if not sep:
            raise SystemExit("ressrv: --set wants key=value, not %r" % item)
        sets[key.strip()] = value
    server = Server(opts.port, opts.dir, opts.log, sets)
    print("ressrv listening on 127.0.0.1 %d" % server.server_address[1], flush=True)
    lifetime = float(sets.get("lifetime", 900))
    threading.Timer(lifetime, server.shutdown).start()
    try:
        server.serve_forever(poll_interval=0.5)
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
        os._exit(0)


if __name__ == "__main__":
    main()
