#!/usr/bin/env python3
"""Stand-in world server: speaks the frame stream, driven by a scenario.

    python3 tools/worldsrv/worldsrv.py [--port N] [--scenario FILE.py]
                                       [--record FILE] [--set key=value ...]

Listens on 127.0.0.1 only (port 0 or none: a free one) and prints
"worldsrv listening on 127.0.0.1 PORT" as its first line. Every frame a
client sends is appended to the record file as one line
"noid number payloadhex" (flushed at once, so a test can read it while the
server runs).

A scenario is a Python file that may define
    on_connect(peer)                         a client has connected
    on_frame(peer, noid, number, payload)    each frame the client sent
    on_close(peer)                           the client has gone
Without a scenario the server answers nothing (unless echo=1).

The peer offers:
    peer.send(noid, number, payload=b"")     one frame
    peer.send_raw(data, gap=0)               raw bytes, gap seconds after the
                                             previous output is out
    peer.send_pieces(data, cuts, gap=0.05)   data cut at the given offsets,
                                             each piece gap seconds after the
                                             one before
    peer.pause(seconds)                      a gap before the next output
    peer.after(seconds, fn)                  fn(peer) later, on the loop
    peer.close()                             close once queued output is out
    peer.abort()                             close at once
    peer.close_at(n)                         close after n bytes in all
    peer.state                               a dict for the scenario
    peer.args                                the --set values (text)
    peer.arg_int(key, default)               one of them as a number

Fault knobs (--set key=value), applied to every connection:
    split_header=1    every frame's header goes out as 3 then 5 bytes
    split_gap=S       the gap between the two (default 0.05 s)
    chunk=N           output goes out at most N bytes a write (1: byte at a time)
    chunk_gap=S       the gap between two such writes (default 0)
    close_at=N        close the connection once N bytes have gone out
    silent=1          never answer: frames are read and recorded, nothing is sent
    echo=1            send every received frame back as it came
    stall=S           read nothing from a new connection for S seconds (the
                      client's sends then fill the socket buffers)
    lifetime=S        the server ends after S seconds (default 900)
"""

import argparse
import collections
import heapq
import os
import runpy
import selectors
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from frames import FrameReader, encode_frame  # noqa: E402


class Segment:
    """Output waiting to go out: gap seconds after the output before it."""

    __slots__ = ("gap", "data", "due")

    def __init__(self, data, gap):
        self.gap = gap
        self.data = bytearray(data)
        self.due = None


class Peer:
    def __init__(self, server, sock, addr):
        self.server = server
        self.sock = sock
        self.addr = addr
        self.state = {}
        self.args = server.args
        self.out = collections.deque()
        self.reader = FrameReader()
        self.sent = 0
        self.limit = self.arg_int("close_at", -1)
        self.closing = False
        self.closed = False
        self.blocked = False
        self.last_out = time.monotonic()
        self.read_from = self.last_out + self.arg_float("stall", 0.0)

    # --- the scenario's interface -----------------------------------------

    def arg_int(self, key, default=0):
        try:
            return int(self.args.get(key, default), 0)
        except (TypeError, ValueError):
            return default

    def arg_float(self, key, default=0.0):
        try:
            return float(self.args.get(key, default))
        except (TypeError, ValueError):
            return default

    def send(self, noid, number, payload=b""):
        data = encode_frame(noid, number, payload)
        if self.arg_int("split_header"):
            self.send_pieces(data, [3], self.arg_float("split_gap", 0.05))
        else:
            self.send_raw(data)

    def send_raw(self, data, gap=0.0):
        if self.closed or self.closing or self.arg_int("silent"):
            return
        self.out.append(Segment(data, gap))
        self.server.wake(self)

    def send_pieces(self, data, cuts, gap=0.05):
        start = 0
        for i, cut in enumerate(sorted(set(c for c in cuts if 0 < c < len(data)))):
            self.send_raw(data[start:cut], gap if i else 0.0)
            start = cut
        self.send_raw(data[start:], gap if start else 0.0)

    def pause(self, seconds):
        if not self.closed:
            self.out.append(Segment(b"", seconds))

    def after(self, seconds, fn):
        self.server.schedule(seconds, lambda: None if self.closed else fn(self))

    def close(self):
        self.closing = True
        if not self.out:
            self.abort()

    def abort(self):
        self.server.drop(self)

    def close_at(self, n):
        self.limit = n

    # --- the loop's side ----------------------------------------------------

    def next_due(self):
        """When output can go out next, or None when nothing waits."""
        if not self.out:
            return None
        head = self.out[0]
        if head.due is None:
            head.due = self.last_out + head.gap
        return head.due

    def flush(self, now):
        """Writes what is due; gives False when the socket is full."""
        chunk = self.arg_int("chunk", 0)
        self.blocked = False
        while self.out and not self.closed:
            head = self.out[0]
            due = self.next_due()
            if due > now:
                return True
            if not head.data:
                self.out.popleft()
                self.last_out = now
                continue
            count = len(head.data)
            if chunk > 0:
                count = min(count, chunk)
            if self.limit >= 0:
                count = min(count, self.limit - self.sent)
                if count <= 0:
                    self.abort()
                    return True
            try:
                n = self.sock.send(head.data[:count])
            except BlockingIOError:
                self.blocked = True
                return False
            except OSError:
                self.abort()
                return True
            del head.data[:n]
            self.sent += n
            self.last_out = now
            if self.limit >= 0 and self.sent >= self.limit:
                self.abort()
                return True
            if not head.data:
                self.out.popleft()
            elif chunk > 0:
                head.due = now + self.arg_float("chunk_gap", 0.0)
        if self.closing and not self.out:
            self.abort()
        return True

    def received(self, data):
        for noid, number, payload in self.reader.feed(data):
            self.server.record(noid, number, payload)
            if self.arg_int("echo"):
                self.send(noid, number, payload)
            self.server.call("on_frame", self, noid, number, payload)
            if self.closed:
                return
        if self.reader.error:
            print("worldsrv: %s: %s" % (self.addr, self.reader.error), file=sys.stderr)
            self.abort()


class Server:
    def __init__(self, port, scenario, record, args):
        self.args = args
        self.hooks = runpy.run_path(scenario) if scenario else {}
        self.record_file = open(record, "a", encoding="ascii") if record else None
        self.sel = selectors.DefaultSelector()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(8)
        self.listener.setblocking(False)
        self.sel.register(self.listener, selectors.EVENT_READ, None)
        self.peers = {}
        self.timers = []
        self.seq = 0

    @property
    def port(self):
        return self.listener.getsockname()[1]

    def call(self, name, *params):
        fn = self.hooks.get(name)
        if fn:
            fn(*params)

    def record(self, noid, number, payload):
        if self.record_file:
            self.record_file.write("%d %d %s\n" % (noid, number, payload.hex()))
            self.record_file.flush()

    def schedule(self, seconds, fn):
        self.seq += 1
        heapq.heappush(self.timers, (time.monotonic() + max(0.0, seconds), self.seq, fn))

    def wake(self, peer):
        if not peer.closed:
            self.sel.modify(peer.sock, selectors.EVENT_READ | selectors.EVENT_WRITE, peer)

    def drop(self, peer):
        if peer.closed:
            return
        peer.closed = True
        peer.out.clear()
        self.sel.unregister(peer.sock)
        del self.peers[peer.sock]
        peer.sock.close()
        self.call("on_close", peer)

    def accept(self):
        try:
            sock, addr = self.listener.accept()
        except BlockingIOError:
            return
        sock.setblocking(False)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        peer = Peer(self, sock, addr)
        self.peers[sock] = peer
        self.sel.register(sock, selectors.EVENT_READ, peer)
        self.call("on_connect", peer)

    def timeout(self, now):
        # A peer whose socket is full waits for writability, not for time.
        due = [p.next_due() for p in self.peers.values() if p.out and not p.blocked]
        due += [p.read_from for p in self.peers.values() if p.read_from > now]
        if self.timers:
            due.append(self.timers[0][0])
        if not due:
            return 0.5
        return max(0.0, min(min(due) - now, 0.5))

    def run(self, lifetime):
        end = time.monotonic() + lifetime
        while time.monotonic() < end:
            now = time.monotonic()
            for key, events in self.sel.select(self.timeout(now)):
                peer = key.data
                if peer is None:
                    self.accept()
                    continue
                if events & selectors.EVENT_READ and not peer.closed and now >= peer.read_from:
                    try:
                        data = peer.sock.recv(65536)
                    except BlockingIOError:
                        data = None
                    except OSError:
                        data = b""
                    if data == b"":
                        self.drop(peer)
                    elif data:
                        peer.received(data)
            now = time.monotonic()
            while self.timers and self.timers[0][0] <= now:
                _, _, fn = heapq.heappop(self.timers)
                fn()
            for peer in list(self.peers.values()):
                if peer.closed:
                    continue
                writable = peer.flush(now)
                if peer.closed:
                    continue
                ready = peer.out and (not writable or peer.next_due() <= time.monotonic())
                reading = time.monotonic() >= peer.read_from
                mask = (selectors.EVENT_READ if reading else 0) | (selectors.EVENT_WRITE if ready else 0)
                if not mask:
                    mask = selectors.EVENT_WRITE if peer.out else selectors.EVENT_READ
                self.sel.modify(peer.sock, mask, peer)


def parse_sets(items):
    args = {}
    for item in items or []:
        key, sep, value = item.partition("=")
        if not sep:
            raise SystemExit("worldsrv: --set wants key=value, not %r" % item)
        args[key.strip()] = value
    return args


def main():
    ap = argparse.ArgumentParser(description="stand-in world server")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--scenario")
    ap.add_argument("--record")
    ap.add_argument("--set", action="append", dest="sets", metavar="KEY=VALUE")
    opts = ap.parse_args()
    args = parse_sets(opts.sets)
    server = Server(opts.port, opts.scenario, opts.record, args)
    print("worldsrv listening on 127.0.0.1 %d" % server.port, flush=True)
    try:
        server.run(float(args.get("lifetime", 900)))
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
