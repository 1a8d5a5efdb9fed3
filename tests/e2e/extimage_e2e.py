#!/usr/bin/env python3
"""Whole-program test of the external images under wine: TESS32.EXE logs in
to the demo world (world-server stand-in), fetches the lamp's image from the
resource-server stand-in, stores it in wsres and draws it; on the next start
it draws it from the store without asking the server. A start against a
server that has no such image draws the lamp without it. Runs inside
cmake/wine-session.sh (prefix, wineserver, display).
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SOURCE = os.environ.get("TESS_SOURCE_DIR") or sys.exit("TESS_SOURCE_DIR is not set")
BUILD = os.environ.get("TESS_BINARY_DIR") or sys.exit("TESS_BINARY_DIR is not set")
DRIVER = os.path.join(BUILD, "tools", "windriver.exe")
sys.path.insert(0, os.path.join(SOURCE, "tools", "demoworld"))
import extimages as ext  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2ekit as kit  # noqa: E402
from e2ekit import ENV, check, failures, winpath  # noqa: E402

# The lamp in the view: x 280 (its cel list's anchor at 8), y 120 from the
# view's bottom row, 16 x 24 pixels, the shade its top 8 rows.
LAMP_X, LAMP_Y, LAMP_W, LAMP_H = 280 - 8, 120, 16, 24
VIEW_W, VIEW_H = 512, 288


def drive(*args, timeout=60):
    return kit.drive(DRIVER, *args, timeout=timeout)


def start_server(args, banner):
    p = subprocess.Popen([sys.executable] + args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = p.stdout.readline()
    if not line.startswith(banner):
        sys.exit("stand-in did not start: %r" % line)
    return p, int(line.split()[-1])


def screen():
    """The screen as (width, height, rgb bytes)."""
    xwd = subprocess.run(["xwd", "-root", "-silent"], capture_output=True).stdout
    ppm = subprocess.run(["convert", "xwd:-", "ppm:-"], input=xwd, capture_output=True).stdout
    return kit.read_ppm(ppm)


def pixel(shot, x, y):
    w, _, rgb = shot
    i = 3 * (y * w + x)
    return rgb[i:i + 3]


def lamp_drawn(shot, view):
    """1 when the lamp's shade (8 rows of one colour) and its post (another
    colour in the middle, the sides showing what lies behind) are there."""
    vx, vy = view
    top = vy + VIEW_H - LAMP_Y - LAMP_H
    left = vx + LAMP_X
    shade = {pixel(shot, left + x, top + y) for x in range(LAMP_W) for y in range(8)}
    if len(shade) != 1:
        return 0
    post = pixel(shot, left + 8, top + 16)
    side = pixel(shot, left + 1, top + 16)
    return int(post not in shade and side != post)


def program_copy():
    """A copy of the program with argrec standing in for CRASHNOTE.EXE: a
    real notice box would stay on the shared display after the test."""
    d = tempfile.mkdtemp(prefix="tess extimage ", dir=BUILD)
    for name in ("TESS32.EXE", "qdclock.dll"):
        shutil.copy2(os.path.join(BUILD, "ui", name), d)
    shutil.copy2(os.path.join(BUILD, "tools", "argrec.exe"), os.path.join(d, "CRASHNOTE.EXE"))
    return d


def run_client(prog, work, world_port, rpc_port, tag):
    launch = os.path.join(work, "demo-%s.ini" % tag)
    with open(launch, "w", newline="\r\n") as f:
        f.write("[Message]\nmessagetype=Connect\nmessagedata=\n[Connect Info]\nworldname=Demo\n"
                "serveraddr=127.0.0.1\nloginport=%d\nrpcport=%d\nusername=demo\navatarname=tester\n"
                "acctname=demo\nonetimepass=demo\n[special]\nsaveivfile=true\n" % (world_port, rpc_port))
    client = subprocess.Popen(["wine", os.path.join(prog, "TESS32.EXE"), winpath(launch)], cwd=prog, env=ENV,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        rc, _ = drive("wait", "class:Demo", 60)
        check(rc == 0, "%s: the main window appears" % tag)
        view = None
        for _ in range(30):
            rows = drive("children", "class:Demo")[1].splitlines()
            for r in rows:
                p = r.split(" ", 8)
                if len(p) >= 8 and int(p[2]) and (int(p[6]), int(p[7])) == (VIEW_W, VIEW_H):
                    origin = drive("origin", "class:Demo")[1].split()
                    if len(origin) == 2:
                        view = (int(origin[0]) + int(p[4]), int(origin[1]) + int(p[5]))
            if view:
                break
            time.sleep(0.5)
        check(view is not None, "%s: the 512 x 288 view shows" % tag)
        drawn = 0
        for _ in range(40):
            time.sleep(0.5)
            if view and lamp_drawn(screen(), view):
                drawn = 1
                break
        return drawn, client.poll() is None
    finally:
        drive("close", "class:Demo")
        kit.end_process(client)


def fetches(log):
    return [l for l in open(log).read().splitlines() if " 48 " in l] if os.path.exists(log) else []


def main():
    work = tempfile.mkdtemp(prefix="extimage-", dir=BUILD)
    images = os.path.join(work, "images")
    ext.write_images(images)
    world, world_port = start_server([os.path.join(SOURCE, "tools", "worldsrv", "worldsrv.py"), "--port", "0",
                                      "--scenario", os.path.join(SOURCE, "tools", "demoworld", "scenario.py")],
                                     "worldsrv listening")
    log = os.path.join(work, "ressrv.log")
    res, rpc_port = start_server([os.path.join(SOURCE, "tools", "ressrv", "ressrv.py"), "--port", "0",
                                  "--dir", images, "--log", log], "ressrv listening")
    prog = program_copy()
    try:
        drawn, alive = run_client(prog, work, world_port, rpc_port, "first start")
        check(drawn, "first start: the lamp is drawn after its fetch")
        check(alive, "first start: the client runs on (no audio device needed)")
        check([l.split()[2] for l in fetches(log)] == [ext.LAMP_IMAGE], "first start: one fetch of the lamp")
        idx = open(os.path.join(prog, "wsres", "Demo.idx"), "rb").read()
        dat = open(os.path.join(prog, "wsres", "Demo.dat"), "rb").read()
        count, names_off = struct.unpack("<I", idx[4:8])[0], struct.unpack("<I", idx[16:20])[0]
        check(idx[:4] == b"XIBP" and count == 1, "the index holds one entry")
        check(idx[names_off:names_off + len(ext.LAMP_IMAGE) + 1] == ext.LAMP_IMAGE.encode() + b"\0",
              "the entry is named %s" % ext.LAMP_IMAGE)
        check(dat[:4] == b"FDBP" and len(dat) == 4 + len(ext.lamp_image()), "the data file holds the image")

        drawn, _ = run_client(prog, work, world_port, rpc_port, "second start")
        check(drawn, "second start: the lamp is drawn from the store")
        check(len(fetches(log)) == 1, "second start: no fetch reaches the server")

        res.terminate()
        res.wait()
        res, rpc_port = start_server([os.path.join(SOURCE, "tools", "ressrv", "ressrv.py"), "--port", "0",
                                      "--dir", images, "--log", log, "--set", "error=*"], "ressrv listening")
        shutil.rmtree(os.path.join(prog, "wsres"))
        drawn, alive = run_client(prog, work, world_port, rpc_port, "no image")
        check(not drawn, "no image on the server: the lamp is drawn without it")
        check(alive, "no image on the server: the client runs on")
    finally:
        world.terminate()
        res.terminate()
        world.wait()
        res.wait()
        shutil.rmtree(prog, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
