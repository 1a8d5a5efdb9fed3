"""The session end to end: TESS32.EXE under wine against the world-server
stand-in serving the demo world, observed from the stand-in's record, the
Win32 driver and the programs the client starts (CRASHNOTE.EXE and
PATCHRUN.EXE are argument recorders here).

Runs inside the build tree's wine session (cmake/wine-session.sh sets
WINEPREFIX and the display); started without one, it starts one itself.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.environ.get("TESS_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("TESS_BINARY_DIR") or os.path.join(SOURCE, "build", "win")

if not os.environ.get("WINEPREFIX"):
    os.execvp("sh", ["sh", os.path.join(SOURCE, "cmake", "wine-session.sh"), BUILD, sys.executable] + sys.argv)

sys.path.insert(0, os.path.join(SOURCE, "tools", "demoworld"))
import demoworld as dw  # noqa: E402
import extimages as ext  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2ekit as kit  # noqa: E402
from e2ekit import winpath  # noqa: E402

DRIVER = os.path.join(BUILD, "tools", "windriver.exe")
RECORDER = os.path.join(BUILD, "tools", "argrec.exe")


def drive(*args, timeout=60):
    rc, out = kit.drive(DRIVER, *args, timeout=timeout, env=None)
    return rc, out.strip()


class Server:
    def __init__(self, work, sets):
        self.record = os.path.join(work, "frames.txt")
        args = [sys.executable, os.path.join(SOURCE, "tools", "worldsrv", "worldsrv.py"), "--port", "0",
                "--scenario", os.path.join(SOURCE, "tools", "demoworld", "scenario.py"), "--record", self.record]
        for s in sets:
            args += ["--set", s]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.proc.stdout.readline().decode()
        self.port = int(line.split()[-1])

    def frames(self):
        out = []
        if os.path.exists(self.record):
            with open(self.record) as f:
                for line in f:
                    parts = line.split()
                    if len(parts) >= 2:
                        out.append((int(parts[0]), int(parts[1]), bytes.fromhex(parts[2]) if len(parts) > 2 else b""))
        return out

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()


class ResourceServer:
    """The resource-server stand-in with the demo world's external images."""

    def __init__(self, work):
        images = os.path.join(work, "images")
        os.makedirs(images, exist_ok=True)
        ext.write_images(images)
        self.proc = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tools", "ressrv", "ressrv.py"),
                                      "--port", "0", "--dir", images],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.port = int(self.proc.stdout.readline().decode().split()[-1])

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()


class Client:
    """One program directory with TESS32.EXE, its library and recorders."""

    def __init__(self, home):
        self.home = home
        os.makedirs(home, exist_ok=True)
        ui = os.path.join(BUILD, "ui")
        for name in ("TESS32.EXE", "qdclock.dll"):
            shutil.copy(os.path.join(ui, name), home)
        shutil.copy(RECORDER, os.path.join(home, "CRASHNOTE.EXE"))
        self.proc = None

    rpcport = 0

    def start(self, port, avatar="tester"):
        launch = os.path.join(self.home, "launch.ini")
        with open(launch, "w") as f:
            f.write("[Message]\nmessagetype=Connect\n[Connect Info]\nworldname=Demo\nserveraddr=127.0.0.1\n"
                    "loginport=%d\nrpcport=%d\nacctname=demo\nonetimepass=pass1\navatarname=%s\n"
                    % (port, self.rpcport, avatar))
        self.launch = launch
        self.started = time.time()
        self.proc = subprocess.Popen(["wine", os.path.join(self.home, "TESS32.EXE"), winpath(launch)],
                                     cwd=self.home, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def write_launch(self, name, text):
        """A launch file in the program directory; its path."""
        path = os.path.join(self.home, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def run(self, argument, cwd):
        """Starts TESS32.EXE with the argument as it is (a bare name, say)
        from the directory cwd; the process."""
        return subprocess.Popen(["wine", os.path.join(self.home, "TESS32.EXE"), argument],
                                cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        if self.proc and self.proc.poll() is None:
            drive("close", "class:Demo")
        self.wait_exit()

    def wait_exit(self, seconds=20):
        if not self.proc:
            return
        try:
            self.proc.wait(seconds)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def recorded_args(self):
        path = os.path.join(self.home, "argrec.txt")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()


DIALOG = "class:#32770"


def dialog_title():
    rc, title = drive("text", DIALOG)
    return title if rc == 0 else None


def wait_dialog(title, seconds):
    """Waits for the client's dialog of this title (found by its class: the
    driver's arguments cannot carry Korean text)."""
    return until(lambda: dialog_title() == title, seconds)


def until(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


def login_payload(version, password=b"pass1"):
    p = b"demo".ljust(256, b"\0") + password.ljust(16, b"\0")
    return p + struct.pack(">IHHHHH", version, 0, 2, 116, 2012, 2) + bytes(2)


class SessionE2E(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="e2e_session_", dir=BUILD)
        self.servers = []
        self.clients = []
        self.resources = ResourceServer(self.work)

    def tearDown(self):
        for c in self.clients:
            c.close()
        for s in self.servers:
            s.stop()
        self.resources.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def serve(self, *sets):
        s = Server(self.work, list(sets))
        self.servers.append(s)
        return s

    def client(self, name="prog"):
        c = Client(os.path.join(self.work, name))
        c.rpcport = self.resources.port
        self.clients.append(c)
        return c

    def numbers(self, server):
        return [(n, m) for n, m, _ in server.frames()]

    def test_login_update_and_an_up_to_date_second_start(self):
        server = self.serve("chunk=128", "chunkdelay=0.02")
        c = self.client()
        c.start(server.port)
        self.assertTrue(wait_dialog("데이터 Update", 30), "the update dialog did not appear")
        rc, info = drive("text", DIALOG, 12298)
        res = dw.world_resources()
        self.assertEqual(info, "정보 : %d 개의 업데이트 데이터, 합계  %d 바이트입니다."
                         % (len(res), sum(len(r.data) for r in res)))
        self.assertTrue(until(lambda: dialog_title() is None, 60), "the update dialog did not close")
        print("launch to update end: %.1f s" % (time.time() - c.started))
        self.assertTrue(os.listdir(os.path.join(c.home, "mag")), "the store is empty")
        self.assertFalse(os.path.exists(c.launch), "the launch file was not deleted")
        c.close()
        self.assertTrue(until(lambda: self.numbers(server)[-1:] == [(10, 14)], 10))
        frames = server.frames()
        self.assertEqual(frames[0][:2], (10, 11))
        self.assertEqual(frames[0][2], login_payload(0))
        self.assertEqual(frames[1][:2], (10, 13))
        self.assertEqual(frames[1][2][:7], b"tester\0")
        self.assertEqual(frames[-1], (10, 14, b"\0"))
        # Second start: the store's version goes out, no update comes.
        before = len(frames)
        c.start(server.port)
        self.assertTrue(until(lambda: len(server.frames()) > before + 1, 30))
        print("up-to-date start, launch to avatar login: %.1f s" % (time.time() - c.started))
        self.assertEqual(server.frames()[before][2], login_payload(dw.WORLD_VERSION))
        if until(lambda: (10, 24) in self.numbers(server)[before:], 10):
            print("up-to-date start, launch to ready notice: %.1f s" % (time.time() - c.started))
        self.assertFalse(wait_dialog("데이터 Update", 3), "an up-to-date store was updated again")

    def test_choice_dialog_sends_the_picked_avatar(self):
        server = self.serve("avatars=alpha,beta")
        c = self.client()
        c.start(server.port, avatar="")
        self.assertTrue(wait_dialog("로그인", 30), "the choice dialog did not appear")
        drive("focus", DIALOG, 1000)
        drive("key", DIALOG, 0x28)  # down: the second slot
        drive("cmd", DIALOG, 1001)
        self.assertTrue(until(lambda: any(m == 13 for _, m in self.numbers(server)), 15))
        avatar = [p for n, m, p in server.frames() if m == 13][0]
        self.assertEqual(avatar[:5], b"beta\0")
        self.assertEqual(struct.unpack(">i", avatar[32:36])[0], -1)

    def test_bare_launch_names_are_found_in_the_program_directory(self):
        """The web page may hand over a bare file name: a first client
        started from its own directory logs in with it, and a teleport file
        named bare and started from elsewhere is found beside the program,
        handed over to the running client of its world and deleted."""
        server = self.serve()
        c = self.client()
        c.launch = c.write_launch("launch.ini", "[Message]\nmessagetype=Connect\n[Connect Info]\nworldname=Demo\n"
                                  "serveraddr=127.0.0.1\nloginport=%d\nrpcport=%d\nacctname=demo\n"
                                  "onetimepass=pass1\navatarname=tester\n" % (server.port, c.rpcport))
        c.proc = c.run("launch.ini", c.home)
        self.assertTrue(until(lambda: (10, 13) in self.numbers(server), 30), "no avatar login")
        self.assertFalse(os.path.exists(c.launch), "the launch file was not deleted")
        tele = c.write_launch("tele.ini", "[Message]\nmessagetype=Teleport\n[Connect Info]\nworldname=Demo\n"
                              "loginregion=4711\n")
        second = c.run("tele.ini", self.work)
        kit.end_process(second, 60)
        self.assertEqual(second.returncode, 0)
        self.assertTrue(until(lambda: (0, 113) in self.numbers(server), 15), "no go-to-region request")
        self.assertEqual([p for n, m, p in server.frames() if (n, m) == (0, 113)][0], struct.pack(">I", 4711))
        self.assertFalse(os.path.exists(tele), "the handed-over teleport file was not deleted")
        self.assertIsNone(c.proc.poll(), "the first client ended")

    def test_keepalive_after_the_interval(self):
        server = self.serve("keepalive=2")
        c = self.client()
        c.start(server.port)
        self.assertTrue(until(lambda: (10, 19) in self.numbers(server), 30), "no keep-alive")

    def test_login_error_ends_through_the_notice_program(self):
        server = self.serve("loginerror=접속 거부")
        c = self.client()
        c.start(server.port)
        c.wait_exit(30)
        self.assertIsNotNone(c.proc.poll(), "the client did not end")
        self.assertIn("\n접속 거부\n", c.recorded_args())

    def test_bad_chunk_ends_cleanly_and_the_next_start_repairs(self):
        server = self.serve("badchunk=1", "chunk=256", "chunkdelay=0")
        c = self.client()
        c.start(server.port)
        c.wait_exit(40)
        self.assertIsNotNone(c.proc.poll(), "the client did not end")
        self.assertIn("Error", c.recorded_args())
        good = self.serve("chunk=256", "chunkdelay=0.02")
        c.start(good.port)
        self.assertTrue(wait_dialog("데이터 Update", 30))
        self.assertTrue(until(lambda: dialog_title() is None, 60))
        c.close()
        self.assertEqual([m for _, m in self.numbers(good)][:2], [11, 13])
        self.assertEqual(self.numbers(good)[-1], (10, 14))

    def test_unsigned_upgrade_is_refused_with_the_box(self):
        server = self.serve("upgrade=" + RECORDER, "upgradedat=data", "chunk=8192", "chunkdelay=0")
        c = self.client()
        c.start(server.port)
        refusal = "업그레이드 프로그램의 서명"
        self.assertTrue(until(lambda: refusal in drive("children", DIALOG)[1], 40), "no refusal box")
        # Written whole, but not started.
        with open(RECORDER, "rb") as a, open(os.path.join(c.home, "PATCHRUN.EXE"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        drive("cmd", DIALOG, 1)
        c.wait_exit(30)
        self.assertNotIn("PATCHRUN.DAT", c.recorded_args())

    def test_allowed_unsigned_upgrade_runs_patchrun_with_its_data(self):
        ini = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "tess32.ini")
        saved = open(ini, "rb").read() if os.path.exists(ini) else None
        try:
            text = saved or b""
            # Into the first [Upgrade] section: the profile functions read that one.
            at = text.lower().find(b"[upgrade]")
            if at < 0:
                text += b"\r\n[Upgrade]\r\nAllowUnsigned=1\r\n"
            else:
                end = text.find(b"\n", at)
                end = len(text) if end < 0 else end + 1
                text = text[:end] + b"AllowUnsigned=1\r\n" + text[end:]
            with open(ini, "wb") as f:
                f.write(text)
            server = self.serve("upgrade=" + RECORDER, "upgradedat=data", "chunk=8192", "chunkdelay=0")
            c = self.client()
            c.start(server.port)
            c.wait_exit(40)
            self.assertTrue(until(lambda: "PATCHRUN.DAT" in c.recorded_args(), 10), c.recorded_args())
            with open(os.path.join(c.home, "PATCHRUN.DAT"), "rb") as f:
                self.assertEqual(f.read(), b"data")
        finally:
            if saved is None:
                os.remove(ini)
            else:
                with open(ini, "wb") as f:
                    f.write(saved)


if __name__ == "__main__":
    unittest.main(verbosity=2)
