# Sends what the test names in --set send=... on connect:
#   big        one frame with a 40000-byte payload
#   oversize   a header claiming a 2 MiB payload, then a few bytes
#   cut        a frame of 100 payload bytes (use with close_at)
from frames import encode_frame, encode_header


def pattern(n):
    return bytes((i * 7 + 3) & 0xFF for i in range(n))


def on_connect(peer):
    what = peer.args.get("send", "")
    if what == "big":
        peer.send(10, 40, pattern(40000))
    elif what == "oversize":
        peer.send_raw(encode_header(10, 9, 2 * 1024 * 1024) + b"\0" * 64)
    elif what == "cut":
        peer.send(10, 41, pattern(100))
