#!/usr/bin/env python3
"""Whole-program tests of TESS32.EXE under wine, observed from outside
through windriver, the settings file and argrec (a recorder placed in the
program directory of a test copy in place of the programs the client
starts). Runs inside cmake/wine-session.sh (prefix, wineserver, display).

    tess32_e2e.py shell    children, menus and commands, accelerators,
                           About box, hand-overs, long path, settings at exit
    tess32_e2e.py idle     the idle warning and the fatal path it ends in
    tess32_e2e.py world    in the demo world: layout at three sizes, Enter,
                           teleport hand-overs reaching the running client
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

BUILD = os.environ.get("TESS_BINARY_DIR") or sys.exit("TESS_BINARY_DIR is not set")
PREFIX = os.environ.get("WINEPREFIX") or os.path.join(BUILD, "wineprefix")
INI = os.path.join(PREFIX, "drive_c", "windows", "tess32.ini")
DRIVER = os.path.join(BUILD, "tools", "windriver.exe")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2ekit as kit  # noqa: E402
from e2ekit import ENV, check, failures, winpath  # noqa: E402



def drive(*args, timeout=None):
    if timeout is None:
        timeout = 30 + (float(args[2]) if args[0] in ("wait", "gone") and len(args) > 2 else 0)
    return kit.drive(DRIVER, *args, timeout=timeout)


def write_ini(text):
    os.makedirs(os.path.dirname(INI), exist_ok=True)
    with open(INI, "w", encoding="cp949", newline="\r\n") as f:
        f.write(text)


def read_ini():
    """Sections of tess32.ini as {section: {key: value}} (keys in lower case)."""
    out, section = {}, None
    if not os.path.exists(INI):
        return out
    for line in open(INI, encoding="cp949", errors="replace"):
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            section = out.setdefault(line[1:-1].lower(), {})
        elif "=" in line and section is not None:
            k, v = line.split("=", 1)
            section[k.strip().lower()] = v.strip()
    return out


def program_copy(name):
    """A copy of the program in a directory whose name has a blank, with
    argrec standing in for CRASHNOTE.EXE and the browser."""
    d = tempfile.mkdtemp(prefix="tess e2e ", dir=BUILD)
    d = os.path.join(d, name)
    os.makedirs(d)
    ui = os.path.join(BUILD, "ui")
    for f in ("TESS32.EXE", "qdclock.dll"):
        shutil.copy(os.path.join(ui, f), d)
    shutil.copy(os.path.join(BUILD, "tools", "argrec.exe"), os.path.join(d, "CRASHNOTE.EXE"))
    shutil.copy(os.path.join(BUILD, "tools", "argrec.exe"), os.path.join(d, "browser.exe"))
    return d


SOURCE = os.environ.get("TESS_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))
SERVER_PORT = [1]


def start_server():
    """A world-server stand-in that takes the connection and answers
    nothing, so the client stays at its login step."""
    srv = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tools", "worldsrv", "worldsrv.py"), "--port", "0"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = srv.stdout.readline().split()
    SERVER_PORT[0] = int(line[-1])
    return srv


def launch_file(d, world, kind="Connect", extra="", name=None):
    path = os.path.join(d, name or "launch %s %s.ini" % (world, kind))
    with open(path, "w", encoding="cp949", newline="\r\n") as f:
        f.write("[Message]\nmessagetype=%s\n[Connect Info]\nworldname=%s\nserveraddr=127.0.0.1\n"
                "loginport=%d\nrpcport=%d\nusername=u\navatarname=u\nacctname=u\nonetimepass=p\n%s"
                % (kind, world, SERVER_PORT[0], SERVER_PORT[0], extra))
    return path


def start(d, launch):
    return subprocess.Popen(["wine", os.path.join(d, "TESS32.EXE"), winpath(launch)], cwd=d, env=ENV,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def records(d):
    """argrec's runs: a list of argument lists (program name left out)."""
    path = os.path.join(d, "argrec.txt")
    if not os.path.exists(path):
        return []
    runs, cur, left = [], None, 0
    for line in open(path, encoding="utf-8").read().split("\n"):
        if left == 0 and line.startswith("argc "):
            left = int(line[5:])
            cur = []
            runs.append(cur)
        elif left > 0:
            cur.append(urllib.parse.unquote(line))
            left -= 1
    return [r[1:] for r in runs]


def children(win):
    rc, out = drive("children", win)
    rows = []
    for line in out.splitlines():
        parts = line.split(" ", 8)
        rows.append({"id": int(parts[0]), "class": parts[1], "visible": int(parts[2]),
                     "enabled": int(parts[3]), "rect": tuple(int(p) for p in parts[4:8]),
                     "text": parts[8] if len(parts) > 8 else ""})
    return rows


def wait_exit(proc, seconds):
    try:
        return proc.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        return None


def test_shell():
    write_ini("[Toolbar]\nmode=2\nstatus=1\n[Browser]\nprogram=%s\n" % "browser.exe")
    d = program_copy("Program Files")
    # The [Browser] program is taken as given; give it by full path.
    write_ini("[Toolbar]\nmode=2\nstatus=1\n[Browser]\nprogram=%s\n" % winpath(os.path.join(d, "browser.exe")))
    launch = launch_file(d, "ShellTst", extra="[special]\nsaveivfile=true\n")
    proc = start(d, launch)
    win = "class:ShellTst"
    check(drive("wait", win, 30)[0] == 0, "the main window of class ShellTst appears")
    time.sleep(1)
    rc, title = drive("text", win)
    check(title.strip() == "Lumora99 - ShellTst", "title is 'Lumora99 - ShellTst' (%r)" % title.strip())

    rows = children(win)
    expected = ([(10, "pitcontrol"), (11, "pitcontrol"), (12, "pitcontrol"), (2, "ScrollBar"),
                 (9, "pitcontrol"), (4, "Static"), (5, "ComboBox"), (3, "Edit"),
                 (4865, "localbutton"), (4866, "localbutton"), (4867, "localbutton"), (7, "Contents")]
                + [(i, "toolbutton") for i in range(5889, 5911)]
                + [(5888, "Static"), (1, "CommList"), (6, "Main"), (101, "msctls_statusbar32")])
    got = [(r["id"], r["class"]) for r in rows]
    check([(i, c.lower()) for i, c in got] == [(i, c.lower()) for i, c in expected],
          "children in Tab order with their ids and classes")
    by_id = {r["id"]: r for r in rows}
    shown = sorted(r["id"] for r in rows if r["visible"])
    check(shown == [101], "outside the world only the status window shows (%s)" % shown)
    check(by_id.get(101, {}).get("text") == "Lumora99 L12B", "status window text 'Lumora99 L12B'")
    check(by_id.get(4865, {}).get("text") == "Speak" and by_id.get(4867, {}).get("text") == "ESP",
          "chat-mode buttons Speak/Think/ESP")
    check(by_id.get(2, {}).get("enabled") == 0, "the chat scroll bar starts disabled")

    # The minimum track size of toolbar mode 2 holds the window at >= 642 + frames.
    drive("client", win, 100, 100)
    time.sleep(0.5)
    rc, _ = drive("client", win, 100, 100)
    rows = children(win)
    status = [r for r in rows if r["id"] == 101][0]
    check(status["rect"][2] >= 642, "client width held at the minimum track width (%d)" % status["rect"][2])

    # Status window toggled off (5924) and toolbar mode 1 (5921): written at exit.
    drive("cmd", win, 5924)
    drive("cmd", win, 5921)
    time.sleep(0.5)
    rows = children(win)
    check(not [r for r in rows if r["id"] == 101][0]["visible"], "5924 hides the status window")

    # F1 (accelerator 5377) runs the browser with the local manual; an
    # auto-repeated F1 is eaten.
    drive("key", win, 0x70, "repeat")
    time.sleep(1.0)
    check(records(d) == [], "an auto-repeated F1 runs nothing")
    drive("key", win, 0x70)
    for _ in range(50):
        if records(d):
            break
        time.sleep(0.1)
    runs = records(d)
    check(len(runs) == 1 and len(runs[0]) == 1 and runs[0][0].endswith("\\manual\\index.htm"),
          "F1 starts [Browser] program with the manual path as one argument (%r)" % runs)

    # The About box, its caption and texts; closed by its button.
    drive("cmd", win, 5380)
    about = "title:Lumora99에 대해서"
    check(drive("wait", about, 10)[0] == 0, "5380 opens the About box")
    texts = [r["text"] for r in children(about)]
    check("Lumora99 L12B" in texts, "About box shows the product line")
    drive("cmd", about, 1)
    check(drive("gone", about, 10)[0] == 0, "the About box's button closes it")

    # The squelch-add dialog, built by the dynamic dialog builder: its
    # controls from id 4097, and its cancel button's command closes it.
    drive("cmd", win, 4869)
    squelch = "title:스크레치 추가"
    check(drive("wait", squelch, 10)[0] == 0, "4869 opens the squelch-add dialog")
    rows = children(squelch)
    check([(r["id"], r["class"], r["text"]) for r in rows] ==
          [(4097, "cloneStatic", "대상 아바타:"), (4098, "cloneEdit", ""), (4099, "cloneButton", "추가"),
           (4100, "cloneButton", "취소")], "its controls in order (%s)" % [(r["id"], r["text"]) for r in rows])
    drive("cmd", win, 4869)
    time.sleep(0.5)
    rc, out = drive("wait", squelch, 1)
    check(rc == 0, "a second 4869 leaves the open dialog alone")
    drive("cmd", squelch, 4100)
    check(drive("gone", squelch, 10)[0] == 0, "its cancel button closes it through the dialog command")
    drive("cmd", win, 4869)
    check(drive("wait", squelch, 10)[0] == 0, "and it opens again afterwards")
    drive("cmd", squelch, 4100)
    drive("gone", squelch, 10)

    # A second start for the same world hands over and ends with status 0;
    # a teleport file is deleted after the hand-over.
    second = start(d, launch)
    check(wait_exit(second, 60) == 0, "a second start hands over and exits 0")
    # A Connect file without saveivfile holds a one-time pass: the hand-over
    # deletes it.
    once = launch_file(d, "ShellTst", name="one-time pass.ini")
    second = start(d, once)
    check(wait_exit(second, 60) == 0, "a second start with a one-time pass hands over and exits 0")
    check(not os.path.exists(once), "and the handed-over Connect file is deleted")
    tele = launch_file(d, "ShellTst", kind="Teleport", extra="")
    with open(tele, "a", encoding="cp949", newline="\r\n") as f:
        f.write("[Connect Info]\nloginregion=77\n")
    third = start(d, tele)
    check(wait_exit(third, 60) == 0, "a teleport hand-over exits 0")
    check(not os.path.exists(tele), "the teleport launch file is deleted after the hand-over")
    check(os.path.exists(launch), "a launch file with saveivfile=true stays")

    # File > Exit: the ordinary shutdown writes the settings.
    drive("cmd", win, 4353)
    check(wait_exit(proc, 60) is not None, "4353 ends the client")
    ini = read_ini()
    lp, tb = ini.get("lastposition", {}), ini.get("toolbar", {})
    check(all(k in lp for k in ("xorg", "yorg", "xext", "yext", "fmax")), "[LastPosition] written (%s)" % lp)
    check(tb.get("mode") == "1" and tb.get("status") == "2" and "smallest" in tb,
          "[Toolbar] mode=1 status=2 written (%s)" % tb)
    check(len(ini.get("debug", {}).get("logging", "")) == 8, "[Debug] logging written in 8 hex digits")
    check(len(records(d)) == 1, "the ordinary exit starts no crash notice")

    # A launch path of 260 bytes or more is refused with a box; nothing is deleted.
    longname = os.path.join(d, "x" * (262 - len(winpath(d))) + ".ini")
    shutil.copy(launch, longname)
    proc = subprocess.Popen(["wine", os.path.join(d, "TESS32.EXE"), winpath(longname)], cwd=d, env=ENV,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(drive("wait", "class:#32770", 30)[0] == 0, "an over-long launch path shows a box")
    # On a loaded machine the box may take a moment before it acts on its
    # button: press it again while the client is still there.
    rc = None
    for _ in range(10):
        drive("cmd", "class:#32770", 1)
        try:
            rc = proc.wait(timeout=6)
            break
        except subprocess.TimeoutExpired:
            continue
    if rc is None:
        proc.kill()
    check(rc == 0, "and the client ends with status 0 (%s)" % rc)
    check(os.path.exists(longname), "the over-long launch file is not deleted")


def test_idle():
    d = program_copy("Idle Dir")
    write_ini("[User Preferences]\nEnableIdleTimeout=1\nLengthIdleTimeout=1\n[Toolbar]\nstatus=1\n")
    launch = launch_file(d, "IdleTst", extra="[special]\nsaveivfile=true\n")
    t0 = time.time()
    proc = start(d, launch)
    check(drive("wait", "class:IdleTst", 30)[0] == 0, "the main window appears")
    warn = "title:무입력 감시"
    rc, _ = drive("wait", warn, 90)
    appeared = time.time() - t0
    check(rc == 0, "the idle warning appears")
    check(50 <= appeared <= 80, "after about one minute (%.0f s)" % appeared)
    rc, text = drive("text", warn, 12297)
    check(text.strip() == "1 분 사이의 입력을 확인할 수 없습니다. 아무 키나 누르거나 마우스를 조작하면 계속합니다.",
          "the warning's text is formatted with the minutes (%r)" % text.strip())
    time.sleep(3)
    rc, count = drive("text", warn, 12296)
    check(count.strip().isdigit() and 50 <= int(count.strip()) < 60, "the countdown runs (%r)" % count.strip())
    code = wait_exit(proc, 90)
    ended = time.time() - t0
    check(code is not None and ended >= appeared + 55, "the client ends 60 s after the warning (%.0f s)" % ended)
    runs = records(d)
    check(runs == [["입력이 감지되지 않았으므로 종료합니다.\n이 설정은 시스템 설정으로 확장할 수 있습니다."]],
          "CRASHNOTE.EXE from the program directory (with a blank) gets the text as one argument (%r)" % runs)


def test_world():
    """In the demo world's region: the layout at three client sizes and
    Enter in the chat input."""
    images = tempfile.mkdtemp(prefix="tess e2e images ", dir=BUILD)
    frames = os.path.join(tempfile.mkdtemp(prefix="tess e2e frames ", dir=BUILD), "frames.txt")
    world = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tools", "worldsrv", "worldsrv.py"), "--port", "0",
                              "--scenario", os.path.join(SOURCE, "tools", "demoworld", "scenario.py"),
                              "--record", frames], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                             cwd=SOURCE)
    res = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tools", "ressrv", "ressrv.py"), "--port", "0",
                            "--dir", images], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        port = int(world.stdout.readline().split()[-1])
        rpc = int(res.stdout.readline().split()[-1])
        write_ini("[Toolbar]\nmode=2\nstatus=1\n")
        d = program_copy("World Dir")
        launch = os.path.join(d, "world.ini")
        with open(launch, "w", newline="\r\n") as f:
            f.write("[Message]\nmessagetype=Connect\n[Connect Info]\nworldname=WorldTst\nserveraddr=127.0.0.1\n"
                    "loginport=%d\nrpcport=%d\nusername=tester\navatarname=tester\nacctname=tester\n"
                    "onetimepass=demo\n[special]\nsaveivfile=true\n" % (port, rpc))
        proc = start(d, launch)
        win = "class:WorldTst"
        check(drive("wait", win, 30)[0] == 0, "the main window appears")
        inworld = False
        for _ in range(60):
            rows = children(win)
            if any(r["id"] == 10 and r["visible"] for r in rows):
                inworld = True
                break
            time.sleep(0.5)
        check(inworld, "the client enters the demo world's region (the side panels show)")
        # The status window's height is part of the layout; read it once.
        for cw, ch, doubled in ((1024, 673, True), (1023, 673, False), (1024, 672, False)):
            drive("client", win, cw, ch)
            time.sleep(1.0)
            rows = {r["id"]: r for r in children(win)}
            view = rows[6]["rect"]
            status_h = rows[101]["rect"][3] if rows[101]["visible"] else 0
            vw, vh = (1024, 576) if doubled else (512, 288)
            chat_h = ch - (status_h + 2 * 28 + 8) - vh - 2
            check(view == ((cw - vw) // 2, chat_h, vw, vh),
                  "%dx%d: the view at %s (%s)" % (cw, ch, ((cw - vw) // 2, chat_h, vw, vh), view))
            check(rows[1]["rect"] == (0, 0, cw - rows[2]["rect"][2], chat_h), "%dx%d: the chat pane above it" % (cw, ch))
            check(rows[4865]["rect"][:2] == (cw - 93, ch - rows[5]["rect"][3] - status_h - 6) or
                  rows[4865]["rect"][0] == cw - 93, "%dx%d: Speak at cw - 93" % (cw, ch))
            check(rows[5905]["rect"][0] == cw - 180, "%dx%d: the facing buttons from cw - 180" % (cw, ch))
        # UM_WHISPERTO from another process carries a pointer that is not
        # the client's: it is ignored, and the client lives on.
        drive("post", win, 0x1009, 0, 0x12345678)
        drive("post", win, 0x1009, 0, 0)
        time.sleep(1.0)
        check(proc.poll() is None and drive("wait", win, 2)[0] == 0, "a foreign UM_WHISPERTO is ignored")
        check(not [r for r in children(win) if r["id"] == 5][0]["visible"], "and ESP mode is not entered")

        # Enter in the chat input submits the line (4097), which empties it.
        drive("focus", win, 3)
        drive("settext", win, 3, "hello")
        rc, text = drive("text", win, 3)
        check(text.strip() == "hello", "the chat input holds the typed line")
        drive("key", win, 0x0D)
        time.sleep(1.5)
        rc, text = drive("text", win, 3)
        check(text.strip() == "", "and the input is emptied (%r)" % text.strip())
        # Teleport hand-overs: a region out of range posts nothing, none at
        # all is region 0, and region 4242 reaches the running client, which
        # asks the world server for each (region request 0/113).
        goto = [0]

        def teleport(region_line):
            goto[0] += 1
            path = os.path.join(d, "teleport %d.ini" % goto[0])
            with open(path, "w", newline="\r\n") as f:
                f.write("[Message]\nmessagetype=Teleport\n[Connect Info]\nworldname=WorldTst\n%s" % region_line)
            second = start(d, path)
            check(wait_exit(second, 60) == 0, "a teleport start (%r) hands over and exits 0" % region_line.strip())
            check(not os.path.exists(path), "and its launch file is deleted")

        teleport("loginregion=4294967295\n")
        teleport("")
        teleport("loginregion=4242\n")
        asked = []
        for _ in range(100):
            asked = [line.split()[2] if len(line.split()) > 2 else "" for line in open(frames)
                     if line.split()[:2] == ["0", "113"]]
            if len(asked) >= 2:
                break
            time.sleep(0.1)
        check(asked == ["00000000", "00001092"], "regions 0 and 4242 are asked for, once each (%s)" % asked)
        drive("cmd", win, 4353)
        check(wait_exit(proc, 60) is not None, "the client ends")
        # The status window was left shown: that is what is written at exit.
        tb = read_ini().get("toolbar", {})
        check(tb.get("status") == "1", "[Toolbar] status=1 written for a status window left shown (%s)" % tb)
    finally:
        world.kill()
        res.kill()


def main():
    which = sys.argv[1] if len(sys.argv) > 1 else "shell"
    srv = start_server()
    try:
        {"shell": test_shell, "idle": test_idle, "world": test_world}[which]()
    finally:
        srv.kill()
        # Later runs in this prefix start from a new user's settings.
        if os.path.exists(INI):
            os.remove(INI)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
