"""Frames of the world-server stream.

A frame is an 8-byte header (16-bit target noid, 16-bit message number,
32-bit payload length, all big-endian) followed by the payload. A length of
0 makes a header-only frame.
"""

import struct

HEADER_SIZE = 8
HEADER = struct.Struct(">HHI")


def encode_frame(noid, number, payload=b""):
    """The wire bytes of one frame."""
    payload = bytes(payload)
    return HEADER.pack(noid & 0xFFFF, number & 0xFFFF, len(payload)) + payload


def encode_header(noid, number, length):
    """A header alone, with any length field (for frames that lie)."""
    return HEADER.pack(noid & 0xFFFF, number & 0xFFFF, length & 0xFFFFFFFF)


class FrameReader:
    """Cuts a byte stream into frames, whatever the pieces it arrives in.

    feed() takes the next bytes and gives the list of (noid, number, payload)
    completed by them. A length above `limit` means the peer no longer
    speaks the format: `error` then says so, and the frames before it are
    still given.
    """

    def __init__(self, limit=16 * 1024 * 1024):
        self.buf = bytearray()
        self.limit = limit
        self.error = None

    def feed(self, data):
        frames = []
        if self.error:
            return frames
        self.buf += data
        while len(self.buf) >= HEADER_SIZE:
            noid, number, length = HEADER.unpack_from(self.buf, 0)
            if length > self.limit:
                self.error = "frame length %d over the limit" % length
                break
            if len(self.buf) < HEADER_SIZE + length:
                break
            payload = bytes(self.buf[HEADER_SIZE:HEADER_SIZE + length])
            del self.buf[:HEADER_SIZE + length]
            frames.append((noid, number, payload))
        return frames
