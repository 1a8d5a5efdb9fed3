"""Checks of the demo world's records and of its scenario's flow, against a
recording peer (no server, no client)."""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import demoworld as dw  # noqa: E402
import scenario  # noqa: E402


class FakePeer:
    def __init__(self, **args):
        self.args = {k: str(v) for k, v in args.items()}
        self.state = {}
        self.sent = []
        self.later = []
        self.closed = False

    def send(self, noid, number, payload=b""):
        self.sent.append((noid, number, bytes(payload)))

    def after(self, seconds, fn):
        self.later.append(fn)

    def close(self):
        self.closed = True

    def run_later(self):
        while self.later:
            self.later.pop(0)(self)


def login_bytes(acct=b"user", password=b"pass", version=0):
    p = acct.ljust(256, b"\0") + password.ljust(16, b"\0")
    p += struct.pack(">IHHHHH", version, 0, 2, 116, 2012, 2) + bytes(2)
    return p


def avatar_login_bytes(name=b"tester"):
    return name.ljust(32, b"\0") + struct.pack(">i", -1) + bytes(36)


class RecordTest(unittest.TestCase):
    def test_zero_runs(self):
        # Runs of one, of 2 to 254, of more than 254, and a doubled 0xFF.
        cases = [
            (bytes(300), b"\0\0\x01\x2c\xff\xfe\xff\x2e"),
            (b"\x01\x00\x02", b"\0\0\0\x03\x01\x00\x02"),
            (b"\xff" + bytes(5), b"\0\0\0\x06\xff\xff\xff\x05"),
            (bytes(255), b"\0\0\0\xff\xff\xfe\xff\x01"),
        ]
        for raw, packed in cases:
            self.assertEqual(dw.pack_zero_runs(raw), packed)
            self.assertEqual(dw.unpack_zero_runs(packed), raw)

    def test_class_record_offsets(self):
        rec = dw.class_record(21, 4, [0x0005000A, 0x0005000B], "b u2 class;;")
        self.assertEqual(struct.unpack(">H", rec[0:2])[0], 21)
        self.assertEqual(rec[2], 4)
        self.assertEqual(struct.unpack(">H", rec[48:50])[0], 2)
        self.assertEqual(struct.unpack(">II", rec[56:64]), (0x0005000A, 0x0005000B))
        self.assertEqual(rec[64:], b"b u2 class;;\0")

    def test_object_wire_fields(self):
        obj = dw.WorldObject(1000, 21, "tester", x=-3, y=60, container=7, style=9, ncontents=2)
        w = obj.wire()
        self.assertEqual(len(w), dw.OBJECT_WIRE_SIZE)
        self.assertEqual(w[4:10], b"tester")
        noid, container, x, y = struct.unpack(">HHhh", w[40:48])
        self.assertEqual((noid, container, x, y), (1000, 7, -3, 60))
        self.assertEqual(struct.unpack(">H", w[96:98])[0], 9)  # style after image and version
        self.assertEqual(struct.unpack(">h", w[116:118])[0], 2)

    def test_fixed_text_always_ends_with_zero(self):
        self.assertEqual(dw.fixed_text("x" * 40, 32), b"x" * 31 + b"\0")
        self.assertEqual(dw.fixed_text("가", 4), "가".encode("cp949") + b"\0\0")

    def test_login_reply_layout(self):
        reply = dw.login_reply(["a", "", "b"], new_avatar=1, logged_in=4, ignore_scope=3)
        self.assertEqual(len(reply), dw.LOGIN_REPLY_SIZE)
        self.assertEqual(struct.unpack(">HHIII", reply[0:16]), (1, 0, 3, 2, 4))
        self.assertEqual(reply[18:20], b"a\0")
        self.assertEqual(reply[18 + 64:18 + 66], b"b\0")
        self.assertEqual(struct.unpack(">H", reply[274:276])[0], 3)

    def test_region_here_is_carries_the_contents(self):
        objs = dw.region_objects("tester")
        msg = dw.region_here_is(objs, 1000)
        self.assertEqual(struct.unpack(">H", msg[96:98])[0], 1000)
        length = struct.unpack(">I", msg[108:112])[0]
        self.assertEqual(len(msg), 112 + length)
        vector = dw.unpack_zero_runs(msg[112:])
        self.assertEqual(vector, dw.contents_vector(objs))
        # The region object comes first and carries its horizon after the prefix.
        self.assertEqual(struct.unpack(">H", vector[0:2])[0], dw.OBJECT_WIRE_SIZE + 2)

    def test_chunks_reassemble_and_mark_first_middle_last(self):
        res = dw.Resource(dw.RT_SCRIPT, 1, bytes(range(256)) * 3)
        chunks = dw.update_chunks(res, 300)
        fulls = [struct.unpack(">I", c[8:12])[0] for c in chunks]
        self.assertEqual(fulls, [768, 0xFFFFFFFF, 0])
        data = b""
        for c in chunks:
            rid, ver, _, size = struct.unpack(">IIII", c[:16])
            self.assertEqual((rid, ver, size), (0x00050001, dw.BASE_VERSION, len(c) - 16))
            data += c[16:]
        self.assertEqual(data, res.data)
        single = dw.update_chunks(res, 1000)
        self.assertEqual(struct.unpack(">II", single[0][8:16]), (768, 768))

    def test_world_resources_have_versions_and_method_ids(self):
        res = {r.id: r for r in dw.world_resources()}
        versions = [r.version for r in dw.world_resources()]
        self.assertEqual(versions, sorted(set(versions)))  # rising in send order
        self.assertGreaterEqual(versions[0], 2)
        self.assertEqual(versions[-1], dw.WORLD_VERSION)
        region = res[dw.resource_id(dw.RT_CLASS, dw.CLASS_REGION)].data
        nmeth = struct.unpack(">H", region[48:50])[0]
        for i in range(nmeth):
            mid = struct.unpack(">I", region[56 + 4 * i:60 + 4 * i])[0]
            self.assertIn(mid, res)
            self.assertEqual(mid >> 16, dw.RT_SCRIPT)
        self.assertIn(0x000A0001, res)
        self.assertIn(0x000A0005, res)
        self.assertIn(0x00050001, res)


class ScenarioTest(unittest.TestCase):
    def run_session(self, peer, version=0):
        scenario.on_connect(peer)
        scenario.on_frame(peer, 10, 11, login_bytes(version=version))
        scenario.on_frame(peer, 10, 13, avatar_login_bytes())
        peer.run_later()
        return [(n, m) for n, m, _ in peer.sent]

    def test_full_update_then_region(self):
        peer = FakePeer(chunk=64)
        order = self.run_session(peer)
        self.assertEqual(order[0], (10, 12))
        self.assertEqual(order[1], (10, 16))
        self.assertEqual(order[-3:], [(10, 18), (0, 100), (0, 101)])
        chunks = [p for n, m, p in peer.sent if m == 17]
        items, total = struct.unpack(">II", peer.sent[1][2])
        self.assertEqual(total, sum(len(c) - 16 for c in chunks))
        self.assertEqual(items, len(dw.world_resources()))
        self.assertGreater(len(chunks), items)  # some resources came in pieces

    def test_up_to_date_store_gets_no_chunks(self):
        peer = FakePeer()
        order = self.run_session(peer, version=dw.WORLD_VERSION)
        self.assertEqual(order, [(10, 12), (10, 16), (10, 18), (0, 100), (0, 101)])
        self.assertEqual(peer.sent[1][2], bytes(8))

    def test_login_error_and_keepalive(self):
        peer = FakePeer(loginerror="접속 거부", keepalive=3)
        scenario.on_frame(peer, 10, 11, login_bytes())
        self.assertEqual(peer.sent, [(10, 15, "접속 거부".encode("cp949") + b"\0")])
        peer = FakePeer(keepalive=3)
        scenario.on_frame(peer, 10, 11, login_bytes())
        self.assertEqual(peer.sent[0], (10, 10, struct.pack(">IIII", 3, 0, 0, 0)))
        self.assertEqual(peer.sent[1][:2], (10, 12))

    def test_a_store_cut_off_gets_the_rest(self):
        peer = FakePeer()
        self.run_session(peer, version=dw.BASE_VERSION + 2)
        ids = [struct.unpack(">I", p[:4])[0] for n, m, p in peer.sent if m == 17]
        self.assertEqual(sorted(set(ids)), sorted(r.id for r in dw.world_resources()[3:]))

    def test_bad_chunk_lies_about_its_size(self):
        peer = FakePeer(badchunk=1)
        self.run_session(peer)
        lies = [p for n, m, p in peer.sent if m == 17 and struct.unpack(">I", p[12:16])[0] != len(p) - 16]
        self.assertEqual(len(lies), 1)

    def test_short_login_is_refused(self):
        peer = FakePeer()
        scenario.on_frame(peer, 10, 11, b"short")
        self.assertTrue(peer.closed)
        self.assertEqual(peer.sent, [])


class ChatTest(unittest.TestCase):
    def ready_peer(self, **args):
        peer = FakePeer(**args)
        scenario.on_connect(peer)
        scenario.on_frame(peer, 10, 24, b"")
        return peer

    def test_friend_greets_then_whispers_once(self):
        peer = self.ready_peer(friend=1)
        peer.run_later()
        shows = [(n, m, p) for n, m, p in peer.sent if m == dw.MSG_SHOW]
        self.assertEqual(len(shows), 2)
        for (noid, _, payload), mode, line in zip(shows, (dw.CHAT_SPEAK, dw.CHAT_WHISPER),
                                                  (dw.FRIEND_GREETING, dw.FRIEND_WHISPER)):
            self.assertEqual(noid, dw.FRIEND_NOID)
            self.assertEqual(payload, dw.be16(dw.FRIEND_NOID) + dw.be16(mode) + dw.zstring(line))
        quiet = self.ready_peer()
        quiet.run_later()
        self.assertEqual(quiet.sent, [])

    def test_a_said_line_comes_back_to_the_speaker_as_it_was_sent(self):
        peer = self.ready_peer(friend=0)
        line = dw.escape('안녕 {모두} "$x"')
        self.assertEqual(line.count(b"`"), 5)
        scenario.on_frame(peer, 0, dw.MSG_SAY, dw.be16(1) + line + b"\0")
        self.assertEqual(peer.sent, [(dw.AVATAR_NOID, dw.MSG_SHOW, dw.be16(dw.AVATAR_NOID) + dw.be16(1) + line + b"\0")])
        self.assertEqual(peer.state["says"], [(1, line)])
        scenario.on_frame(peer, 0, dw.MSG_SAY, b"\0")  # too short: ignored
        self.assertEqual(len(peer.sent), 1)

    def test_pages_are_echoed_and_the_friend_answers_its_own(self):
        peer = self.ready_peer(friend=0)
        friend = dw.text(dw.FRIEND_NAME)
        scenario.on_frame(peer, 0, dw.MSG_PAGE, dw.be16(1) + b"Kim\0hi\0")
        scenario.on_frame(peer, 0, dw.MSG_PAGE, dw.be16(1) + friend + b"\0psst\0")
        scenario.on_frame(peer, 0, dw.MSG_PAGE, dw.be16(1) + b"cut")  # no terminators
        peer.run_later()
        self.assertEqual(peer.state["pages"], [(1, b"Kim", b"hi"), (1, friend, b"psst")])
        shows = [(n, p[:4]) for n, m, p in peer.sent if m == dw.MSG_SHOW]
        whisper = dw.be16(dw.CHAT_WHISPER)
        self.assertEqual(shows, [(dw.AVATAR_NOID, dw.be16(dw.AVATAR_NOID) + whisper),
                                 (dw.AVATAR_NOID, dw.be16(dw.AVATAR_NOID) + whisper),
                                 (dw.FRIEND_NOID, dw.be16(dw.FRIEND_NOID) + whisper)])

    def test_avatar_class_carries_the_chat_methods(self):
        res = {r.id: r for r in dw.world_resources()}
        avatar = res[dw.resource_id(dw.RT_CLASS, dw.CLASS_AVATAR)].data
        nmeth = struct.unpack(">H", avatar[48:50])[0]
        handled = set()
        for i in range(nmeth):
            mid = struct.unpack(">I", avatar[56 + 4 * i:60 + 4 * i])[0]
            handled.add(struct.unpack(">I", res[mid].data[:4])[0])
        self.assertEqual(handled, {dw.MSG_CHAT_LINE, dw.MSG_SHOW})
        for number in (dw.MSG_CHAT_LINE, dw.MSG_PAGE, dw.MSG_SAY, dw.MSG_SHOW):
            self.assertIn(dw.resource_id(dw.RT_MESSAGE_LAYOUT, number), res)


if __name__ == "__main__":
    unittest.main()
