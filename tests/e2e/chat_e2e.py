#!/usr/bin/env python3
"""Talking in the demo world with TESS32.EXE under wine, observed from the
stand-in world server's record, the chat log file and a screenshot. Runs
inside cmake/wine-session.sh (prefix, wineserver, display).

The user starts the chat log through its menu command and the save dialog,
speaks, thinks, whispers with TO: and in ESP mode, pages the helpers through
the page dialog and opens the squelch dialog for the avatar that paged; the
server's record holds the messages 300 (said lines, escaped) and 109
(pages); the chat log holds its header and the lines shown while it ran.
The menu bar's connection clock is read inside the client by
chat_menuprobe (a message hook: another process cannot read a menu under
wine); it shows "약 00:00" and the count it shows follows the clock's
seconds, so counting into the next minute stays with ui_chat_win_test,
which gives the clock its seconds.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

BUILD = os.environ.get("TESS_BINARY_DIR") or sys.exit("TESS_BINARY_DIR is not set")
SOURCE = os.environ.get("TESS_SOURCE_DIR") or sys.exit("TESS_SOURCE_DIR is not set")
DRIVER = os.path.join(BUILD, "tools", "windriver.exe")
PROBE = os.path.join(BUILD, "tests", "e2e", "chat_menuprobe.exe")
WIN = "class:ChatDemo"
SCENARIO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "chat_scenario.py")

sys.path.insert(0, os.path.join(SOURCE, "tools", "demoworld"))
import demoworld as dw  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2ekit as kit  # noqa: E402
import chat_scenario as cs  # noqa: E402
from e2ekit import ENV, check, failures, winpath  # noqa: E402


def drive(*args, timeout=60):
    return kit.drive(DRIVER, *args, timeout=timeout)


def record(path):
    """The client's frames as (noid, number, payload bytes)."""
    out = []
    if os.path.exists(path):
        for line in open(path):
            parts = line.split()
            if len(parts) >= 2:
                out.append((int(parts[0]), int(parts[1]), bytes.fromhex(parts[2]) if len(parts) > 2 else b""))
    return out


def kit_children(win):
    """The driver's rows of a window's children: id, class, visible, text."""
    rows = []
    for line in drive("children", win)[1].splitlines():
        parts = line.split(" ", 8)
        if len(parts) >= 8:
            rows.append({"id": int(parts[0]), "class": parts[1], "visible": int(parts[2]),
                         "text": parts[8] if len(parts) > 8 else ""})
    return rows


def wait_for(what, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        found = what()
        if found:
            return found
        time.sleep(0.2)
    return what()


def probe(*args):
    """The menu probe's answer under wine: (exit code, its output)."""
    r = subprocess.run(["wine", PROBE] + [str(a) for a in args], capture_output=True, timeout=60, env=ENV)
    return r.returncode, r.stdout.decode("utf-8", "replace").strip()


def clock():
    """The clock item as (seconds counted, flags, text), or None."""
    rc, out = probe("clock", "ChatDemo")
    parts = out.split(" ", 2)
    if rc != 0 or len(parts) < 3:
        return None
    return int(parts[0]), parts[1], parts[2]


def clock_text(seconds):
    return "약 %02d:%02d" % (seconds // 3600, seconds % 3600 // 60)


def say(line):
    drive("settext", WIN, 3, line)
    drive("cmd", WIN, 4097)


def main():
    d = os.path.join(tempfile.mkdtemp(prefix="tess chat ", dir=BUILD), "Program Files")
    os.makedirs(d)
    for f in ("TESS32.EXE", "qdclock.dll"):
        shutil.copy(os.path.join(BUILD, "ui", f), d)
    shutil.copy(os.path.join(BUILD, "tools", "argrec.exe"), os.path.join(d, "CRASHNOTE.EXE"))
    rec = os.path.join(d, "frames.txt")
    server = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tools", "worldsrv", "worldsrv.py"),
                               "--port", "0", "--scenario", SCENARIO,
                               "--record", rec, "--set", "chunkdelay=0", "--set", "friend=1", "--set", "frienddelay=0.3"],
                              stdout=subprocess.PIPE, text=True)
    images = os.path.join(d, "images")
    os.makedirs(images)
    ressrv = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tools", "ressrv", "ressrv.py"), "--port", "0",
                               "--dir", images], stdout=subprocess.PIPE, text=True)
    client = None
    try:
        port = int(server.stdout.readline().split()[-1])
        rpcport = int(ressrv.stdout.readline().split()[-1])
        launch = os.path.join(d, "launch.ini")
        with open(launch, "w", encoding="cp949", newline="\r\n") as f:
            f.write("[Message]\nmessagetype=Connect\n[Connect Info]\nworldname=ChatDemo\nserveraddr=127.0.0.1\n"
                    "loginport=%d\nrpcport=%d\nusername=tester\navatarname=tester\nacctname=demo\n"
                    "onetimepass=once\n[special]\nsaveivfile=true\n" % (port, rpcport))
        client = subprocess.Popen(["wine", os.path.join(d, "TESS32.EXE"), winpath(launch)], cwd=d, env=ENV,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        check(drive("wait", WIN, 60, timeout=90)[0] == 0, "the main window appears")
        check(wait_for(lambda: any(f[:2] == (10, 24) for f in record(rec)), 60), "the client reaches the region")

        # The chat log: menu command 4357, then the save dialog.
        log = os.path.join(d, "chat.txt")
        drive("cmd", WIN, 4357)
        dialog = "title:Lumora99:로그 파일명 입력"
        check(drive("wait", dialog, 20)[0] == 0, "the chat log's save dialog opens")
        drive("settext", dialog, 1148, winpath(log))
        drive("cmd", dialog, 1)
        check(drive("gone", dialog, 20)[0] == 0, "the save dialog closes")
        logged = log + ".LOG"
        check(wait_for(lambda: os.path.exists(logged), 10), "the log gets .LOG behind the chosen .txt name")

        # Speak and think: message 300 with the mode and the escaped line.
        say("안녕 {모두} $1")
        says = lambda: [p for n, m, p in record(rec) if (n, m) == (0, dw.MSG_SAY)]
        check(wait_for(lambda: len(says()) >= 1), "a spoken line reaches the world")
        want = dw.be16(0) + dw.escape("안녕 {모두} $1") + b"\0"
        check(says()[:1] == [want], "the line goes out escaped in Speak mode (%r)" % says()[:1])
        drive("cmd", WIN, 4866)
        say("음...")
        check(wait_for(lambda: len(says()) >= 2) and says()[1] == dw.be16(1) + dw.text("음...") + b"\0",
              "Think mode sends mode 1")

        # TO: in any mode, and ESP mode with the recipient box.
        say("TO:친구 잘 지내?")
        pages = lambda: [p for n, m, p in record(rec) if (n, m) == (0, dw.MSG_PAGE)]
        friend = dw.text(dw.FRIEND_NAME)
        check(wait_for(lambda: len(pages()) >= 1) and pages()[0] == dw.be16(1) + friend + b"\0" +
              dw.text("잘 지내?") + b"\0", "a TO: line is a personal page")
        check(drive("text", WIN, 5)[1].strip() == dw.FRIEND_NAME, "the TO: name stays in the recipient box")
        drive("cmd", WIN, 4867)
        say("비밀이야")
        check(wait_for(lambda: len(pages()) >= 2) and pages()[1] == dw.be16(1) + friend + b"\0" +
              dw.text("비밀이야") + b"\0", "ESP mode pages the recipient")
        check(len(says()) == 2, "ESP and TO: lines are not spoken")

        # The connection clock in the menu bar: right-aligned, greyed, and
        # showing the minutes the clock has counted.
        first = wait_for(lambda: (lambda c: c if c and c[2].startswith("약") else None)(clock()), 20)
        check(first is not None and first[2] == "약 00:00" and first[1] == "RD",
              "the menu bar's clock reads 약 00:00, right-aligned and grey (%r)" % (first,))
        time.sleep(2.5)
        later = clock()
        check(first is not None and later is not None and later[0] >= first[0] + 2 and
              later[2] in (clock_text(later[0]), clock_text(later[0] - 1)),
              "the clock counts and the item shows its count (%r, then %r)" % (first, later))

        # The status window: a size grip; its menu command hides and shows it.
        rc, style = probe("style", "ChatDemo", 101)
        check(rc == 0 and int(style or "0", 16) & 0x100, "the status window has a size grip (%s)" % style)
        # (It starts as the shared tess32.ini last left it.)
        shown = lambda: [r for r in kit_children(WIN) if r["id"] == 101][0]["visible"]
        start = shown()
        drive("cmd", WIN, 5924)
        flipped = wait_for(lambda: shown() != start, 10)
        drive("cmd", WIN, 5924)
        back = wait_for(lambda: shown() == start, 10)
        check(flipped and back, "5924 hides and shows the status window (shown at first: %d)" % start)

        # The help menu's paging: the page dialog sends its text to its
        # target through its dialog command.
        drive("cmd", WIN, 5386)
        page_dialog = "title:Page Page All User"
        check(drive("wait", page_dialog, 20)[0] == 0, "5386 opens the page dialog")
        drive("settext", page_dialog, 102, "모두 안녕하세요")
        drive("cmd", page_dialog, 20)
        check(drive("gone", page_dialog, 20)[0] == 0, "its send button closes it")
        all_users = dw.be16(0) + b"Page All User\0" + dw.text("모두 안녕하세요") + b"\0"
        check(wait_for(lambda: all_users in pages(), 10), "the page goes to Page All User (%r)" % pages()[2:])

        # The squelch dialog proposes the avatar that paged last.
        squelch = "title:스크레치 추가"
        check(wait_for(lambda: cs.PAGE_TEXT in open(logged, "rb").read().decode("cp949", "replace"), 20),
              "the friend's page notice arrives")
        drive("cmd", WIN, 4869)
        check(drive("wait", squelch, 10)[0] == 0, "4869 opens the squelch-add dialog")
        edits = [r["text"] for r in kit_children(squelch) if r["id"] == 4098]
        check(edits == [dw.FRIEND_NAME], "it proposes the last page's sender (%r)" % edits)
        drive("cmd", squelch, 4100)
        check(drive("gone", squelch, 10)[0] == 0, "its cancel button closes it")

        time.sleep(2)  # the friend's answer and the echoes arrive
        shot = os.path.join(BUILD, "chat_e2e.png")
        subprocess.run("xwd -root -silent | convert xwd:- '%s'" % shot, shell=True)
        check(os.path.exists(shot), "screenshot in %s" % shot)
    finally:
        if client is not None:
            drive("close", WIN)
            try:
                client.wait(60)
            except subprocess.TimeoutExpired:
                client.kill()
        for peer in (server, ressrv):
            peer.terminate()
            peer.wait(10)

    text = open(log + ".LOG", "rb").read().decode("cp949", "replace") if os.path.exists(log + ".LOG") else ""
    lines = text.split("\r\n")
    check(lines[0].startswith("/*----- 로그 기록 시작 시간") and lines[0].endswith(" -----*/"),
          "the log starts with its header (%r)" % lines[:1])
    check("tester: 안녕 {모두} $1" in lines, "the log holds the user's spoken line")
    # A whisper balloon carries no speaker name.
    check(any(line.endswith(": " + dw.FRIEND_ANSWER) for line in lines), "the log holds the friend's answer")
    check(dw.FRIEND_NAME + ": " + cs.PAGE_TEXT in lines, "the log holds the friend's page with its name")
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
