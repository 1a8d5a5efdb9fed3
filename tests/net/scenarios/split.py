# Five frames cut at awkward places: inside a header, right after a header,
# at a frame's end, inside a payload, and across two frames.
from frames import encode_frame

FRAMES = [
    (10, 1, b"abc"),
    (10, 2, b""),
    (0, 3, bytes(range(200))),
    (5, 4, b"x" * 1000),
    (7, 5, b""),
]


def on_connect(peer):
    data = b"".join(encode_frame(*f) for f in FRAMES)
    # Offsets: header 3+5 of the first frame, its payload alone, the
    # header-only frame cut inside, the third frame's header then its
    # payload in two, the fourth's header joined to part of its payload,
    # and the last header cut across the fourth frame's end.
    cuts = [3, 8, 11, 14, 19, 27, 100, 227, 240, 1230, 1238]
    peer.send_pieces(data, cuts, 0.03)
