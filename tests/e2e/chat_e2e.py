#!/usr/bin/env python3
"""Talking in the demo world with TESS32.EXE under wine, observed from the
stand-in world server's record, the chat log file and a screenshot. Runs
inside cmake/wine-session.sh (prefix, wineserver, display).

The user starts the chat log through its menu command and the save dialog,
speaks, thinks, whispers with TO: and in ESP mode; the server's record holds
the messages 300 (said lines, escaped) and 109 (pages); the chat log holds
its header and the lines shown while it ran.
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
WIN = "class:ChatDemo"

sys.path.insert(0, os.path.join(SOURCE, "tools", "demoworld"))
import demoworld as dw  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2ekit as kit  # noqa: E402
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


def wait_for(what, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        found = what()
        if found:
            return found
        time.sleep(0.2)
    return what()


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
                               "--port", "0", "--scenario", os.path.join(SOURCE, "tools", "demoworld", "scenario.py"),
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
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
