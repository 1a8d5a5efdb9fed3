#!/usr/bin/env python3
"""TESS32.EXE against the demo world under wine: a screenshot of the view
compared pixel for pixel with the frame the renderer draws natively from the
same resources (the native tree's demo-region test writes it). The walking
avatar and the moving fountain are left out of the comparison: they are
caught at another step of their chores; so are objects with an external
image, which the native frame draws without it. Runs inside cmake/wine-session.sh.

    render_shot.py [REFERENCE.ppm]
"""
import os
import shutil
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("TESS_BINARY_DIR") or sys.exit("TESS_BINARY_DIR is not set")
DRIVER = os.path.join(BUILD, "tools", "windriver.exe")
REFERENCE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "native", "demo_region", "frame.ppm")
VIEW_W, VIEW_H = 512, 288
SKY = (0xBB, 0xCB, 0xF7)
sys.path.insert(0, os.path.join(ROOT, "tools", "demoworld"))
import demoworld as dw  # noqa: E402
import extimages as ext  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2ekit as kit  # noqa: E402


def moving_parts():
    """Rectangles (x0, y0, x1, y1 from the view's top-left) of what moves:
    every walking avatar's band (it walks 40 pixels right and back; 20 x 44,
    anchored at its feet) and every fountain (64 x 40, anchored at its
    middle). The first is the own avatar."""
    out = []
    objects = sorted(dw.region_objects("demo"), key=lambda o: o.noid != dw.AVATAR_NOID)
    for o in objects:
        if o.container:
            continue
        if o.style == 11:
            out.append((o.x - 12, VIEW_H - (o.y + o.z) - 46, o.x + 52, VIEW_H - (o.y + o.z) + 2))
        elif o.style == 13:
            out.append((o.x - 34, VIEW_H - (o.y + o.z) - 42, o.x + 34, VIEW_H - (o.y + o.z) + 2))
        elif getattr(o, "image", ""):
            # An external image comes from the image store or the resource
            # server, not from the world's resources the native frame is
            # drawn from: the native frame shows its stand-in box.
            out.append((o.x - 10, VIEW_H - (o.y + o.z) - 28, o.x + 10, VIEW_H - (o.y + o.z) + 2))
    return out


MOVING = moving_parts()


def pixel(img, x, y):
    w, _, p = img
    i = 3 * (y * w + x)
    return tuple(p[i:i + 3])


def main():
    if not os.path.exists(REFERENCE):
        print("skip: no native reference frame at %s (run the native tests first)" % REFERENCE)
        return 0
    reference = kit.read_ppm(open(REFERENCE, "rb").read())
    work = os.path.join(BUILD, "render_shot")
    shutil.rmtree(work, ignore_errors=True)
    # A program copy of its own, with argrec standing in for CRASHNOTE.EXE:
    # a real notice box would stay on the display the later tests share.
    prog = os.path.join(work, "prog")
    os.makedirs(prog)
    for name in ("TESS32.EXE", "qdclock.dll"):
        shutil.copy2(os.path.join(BUILD, "ui", name), prog)
    shutil.copy2(os.path.join(BUILD, "tools", "argrec.exe"), os.path.join(prog, "CRASHNOTE.EXE"))
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "worldsrv", "worldsrv.py"), "--port", "0",
                               "--scenario", os.path.join(ROOT, "tools", "demoworld", "scenario.py")],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    port = server.stdout.readline().decode().split()[-1]
    # The resource server with the demo world's external images: the client
    # fetches them while the region shows, and a server that answers no
    # calls would end the session.
    images = os.path.join(work, "images")
    os.makedirs(images)
    ext.write_images(images)
    ressrv = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "ressrv", "ressrv.py"), "--port", "0",
                               "--dir", images], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    rpcport = ressrv.stdout.readline().decode().split()[-1]
    launch = os.path.join(work, "demo.ini")
    with open(launch, "w", newline="\r\n") as f:
        f.write("[Message]\nmessagetype=Connect\nmessagedata=\n[Connect Info]\nworldname=Demo\n"
                "serveraddr=127.0.0.1\nloginport=%s\nrpcport=%s\nusername=demo\navatarname=demo\n"
                "acctname=demo\nonetimepass=demo\n[special]\nsaveivfile=true\n" % (port, rpcport))
    winlaunch = subprocess.run(["winepath", "-w", launch], capture_output=True, text=True).stdout.strip()
    client = subprocess.Popen(["wine", "TESS32.EXE", winlaunch], cwd=prog,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shot = None
    later = None
    xwd = b""
    try:
        subprocess.run(["wine", DRIVER, "wait", "class:Demo", "30"], capture_output=True, timeout=60)
        # The login, the update and the region arrive within a few seconds.
        for _ in range(30):
            time.sleep(1)
            xwd = subprocess.run(["xwd", "-root", "-silent"], capture_output=True).stdout
            ppm = subprocess.run(["convert", "xwd:-", "ppm:-"], input=xwd, capture_output=True).stdout
            img = kit.read_ppm(ppm)
            origin = find_view(img)
            if origin:
                shot = (img, origin)
                subprocess.run(["convert", "xwd:-", os.path.join(work, "screen.png")], input=xwd)
                # A second look a few frames later: the avatar has walked on.
                time.sleep(1.5)
                xwd = subprocess.run(["xwd", "-root", "-silent"], capture_output=True).stdout
                later = kit.read_ppm(subprocess.run(["convert", "xwd:-", "ppm:-"], input=xwd,
                                                    capture_output=True).stdout)
                break
    finally:
        subprocess.run(["wine", DRIVER, "close", "class:Demo"], capture_output=True, timeout=30)
        kit.end_process(client)
        server.kill()
        ressrv.kill()
    if not shot:
        # The last look at the display, for whoever reads the failure.
        if xwd:
            subprocess.run(["convert", "xwd:-", os.path.join(work, "screen-fail.png")], input=xwd)
        print("FAIL the region never appeared in the view (last look: %s)" % os.path.join(work, "screen-fail.png"))
        return 1
    img, (ox, oy) = shot
    compared = differing = 0
    box = [VIEW_W, VIEW_H, -1, -1]
    for y in range(VIEW_H):
        for x in range(VIEW_W):
            if any(x0 <= x < x1 and y0 <= y < y1 for x0, y0, x1, y1 in MOVING):
                continue
            compared += 1
            if pixel(img, ox + x, oy + y) != pixel(reference, x, y):
                differing += 1
                box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
    print("view at (%d, %d): %d of %d pixels compared differ" % (ox, oy, differing, compared))
    if differing:
        print("     they lie within x %d..%d, y %d..%d of the view" % (box[0], box[2], box[1], box[3]))
    if differing:
        print("FAIL the screenshot of the view differs from the native frame")
        return 1
    print("ok   the view shows the native frame pixel for pixel")
    x0, y0, x1, y1 = MOVING[0]
    moved = sum(pixel(img, ox + x, oy + y) != pixel(later, ox + x, oy + y)
                for y in range(y0, y1) for x in range(x0, x1))
    if not moved:
        print("FAIL the avatar did not move between two screenshots")
        return 1
    print("ok   the avatar walks: %d pixels of its band changed" % moved)
    return 0


def find_view(img):
    """The view's top-left: the first sky pixel whose row runs 512 pixels of
    sky and whose column 90 rows; None before the region is drawn."""
    w, h, _ = img
    for y in range(h - VIEW_H):
        for x in range(w - VIEW_W):
            if pixel(img, x, y) != SKY:
                continue
            if pixel(img, x + VIEW_W - 1, y) == SKY and pixel(img, x, y + 89) == SKY and \
                    pixel(img, x + 1, y + 287) != SKY:
                return (x, y)
            break
    return None


if __name__ == "__main__":
    sys.exit(main())
