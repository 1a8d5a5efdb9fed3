"""Checks of the demo world's external images and arrival sound: the image
sections lie inside the image with the record sizes their counts give, the
AIFF chunks are whole, and the resource-server stand-in serves the images
written for it byte for byte."""

import os
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import demoworld as dw  # noqa: E402
import extimages as ext  # noqa: E402

RESSRV = os.path.join(HERE, "..", "ressrv", "ressrv.py")


def u16(b, at):
    return struct.unpack(">H", b[at:at + 2])[0]


def u32(b, at):
    return struct.unpack(">I", b[at:at + 4])[0]


class ImageTest(unittest.TestCase):
    def test_sections_and_records_lie_inside_the_image(self):
        img = ext.lamp_image()
        offsets = [u32(img, 4 * i) for i in range(10)]
        self.assertEqual(offsets[0], 40)
        self.assertNotEqual(offsets[9], 0)
        present = [o for o in offsets if o]
        self.assertEqual(present, sorted(present))
        self.assertTrue(all(o % 4 == 0 and o < len(img) for o in present))
        self.assertEqual(offsets[3], 0)
        # cels: one raw 8-bit cel of 16 x 24 pixels, rows of 16 bytes
        at = offsets[4]
        self.assertEqual(u32(img, at), 1)
        length = u32(img, at + 4)
        self.assertEqual((u16(img, at + 8), u16(img, at + 10), u16(img, at + 12)), (16, 24, 3))
        self.assertEqual(length, 8 + 16 * 24)
        self.assertLessEqual(at + 8 + length, offsets[5])
        # cel list, pose, frame, state counts and sizes
        self.assertEqual(u32(img, offsets[5]), 1)
        def align(x):
            return (x + 3) & ~3
        self.assertEqual(align(offsets[5] + 4 + 14 + 8), offsets[6])
        self.assertEqual(align(offsets[6] + 4 + 40), offsets[7])
        self.assertEqual(align(offsets[7] + 4 + 2 + 2), offsets[8])
        self.assertEqual(u32(img, offsets[8]), 0)
        self.assertEqual(offsets[9] + 4 + 12, len(img))

    def test_region_object_names_the_image(self):
        lamp = [o for o in dw.region_objects("tester") if o.image]
        self.assertEqual([o.image for o in lamp], [ext.LAMP_IMAGE])
        wire = lamp[0].wire()
        self.assertIn(ext.LAMP_IMAGE.encode() + b"\0", wire)


class SoundTest(unittest.TestCase):
    def test_arrival_sound_is_a_whole_aiff(self):
        res = {r.id: r for r in dw.world_resources()}
        sound = res[dw.resource_id(dw.RT_SOUND, ext.ARRIVAL_SOUND)].data
        a = sound[2:]
        self.assertEqual(a[0:4], b"FORM")
        self.assertEqual(u32(a, 4) + 8, len(a))
        at, chunks = 12, {}
        while at + 8 <= len(a):
            n = u32(a, at + 4)
            self.assertLessEqual(at + 8 + n, len(a))
            chunks[a[at:at + 4]] = n
            at += 8 + n + (n & 1)
        self.assertEqual(at, len(a))
        self.assertIn(b"COMM", chunks)
        self.assertEqual(chunks[b"SSND"], 8 + 2205)


class ServedTest(unittest.TestCase):
    def test_resource_server_serves_the_written_images(self):
        with tempfile.TemporaryDirectory() as d:
            ext.write_images(d)
            srv = subprocess.Popen([sys.executable, RESSRV, "--dir", d, "--set", "lifetime=30"],
                                   stdout=subprocess.PIPE, text=True)
            try:
                port = int(srv.stdout.readline().split()[-1])
                with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
                    name = ext.LAMP_IMAGE.encode().ljust(64, b"\0")
                    s.sendall(struct.pack(">II", 48, 1) + name)
                    data = b""
                    want = None
                    while want is None or len(data) < want:
                        piece = s.recv(65536)
                        self.assertTrue(piece)
                        data += piece
                        if want is None and len(data) >= 76:
                            want = 76 + u32(data, 68)
                    self.assertEqual(u32(data, 0), 0)
                    self.assertEqual(data[4:68], name)
                    self.assertEqual(data[76:], ext.lamp_image())
            finally:
                srv.terminate()
                srv.wait()


if __name__ == "__main__":
    unittest.main()
