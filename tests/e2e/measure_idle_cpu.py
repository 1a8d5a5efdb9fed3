#!/usr/bin/env python3
"""Measures what an idle client costs: TESS32.EXE runs under wine against
the world-server stand-in with the demo world, settles, and then its
process CPU time (user + system, from /proc) is read over 30 seconds.
Prints the share of one core. A measurement, not a test: run it inside
the wine session,

    cmake/wine-session.sh build/win python3 tests/e2e/measure_idle_cpu.py [SECONDS] [--no-region]

(--no-region: the stand-in answers nothing, so the client waits at its
login step instead of standing in the demo world's region.)
"""
import os
import subprocess
import sys
import time

BUILD = os.environ.get("TESS_BINARY_DIR") or sys.exit("TESS_BINARY_DIR is not set")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def find_pids(name):
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if open("/proc/%s/comm" % entry).read().strip() == name:
                    pids.append(int(entry))
            except OSError:
                pass
    return pids


def find_pid(name, within=None):
    """The process of that name whose command line names this build tree
    (other trees on the machine run their own clients)."""
    for pid in find_pids(name):
        try:
            args = open("/proc/%d/cmdline" % pid, "rb").read().decode("utf-8", "replace")
        except OSError:
            continue
        if within is None or within in args:
            return pid
    return None


def main():
    numbers = [a for a in sys.argv[1:] if not a.startswith("--")]
    seconds = float(numbers[0]) if numbers else 30
    # The settings as a new user has them (no shortened idle watch).
    prefix = os.environ.get("WINEPREFIX") or os.path.join(BUILD, "wineprefix")
    ini = os.path.join(prefix, "drive_c", "windows", "tess32.ini")
    if os.path.exists(ini):
        os.remove(ini)
    work = os.path.join(BUILD, "idlecpu")
    os.makedirs(work, exist_ok=True)
    cmd = [sys.executable, os.path.join(SOURCE, "tools", "worldsrv", "worldsrv.py"), "--port", "0"]
    scenario = os.path.join(SOURCE, "tools", "demoworld", "scenario.py")
    if os.path.exists(scenario) and "--no-region" not in sys.argv:
        cmd += ["--scenario", scenario]
    srv = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, cwd=SOURCE)
    port = int(srv.stdout.readline().split()[-1])
    res = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tools", "ressrv", "ressrv.py"), "--port", "0",
                            "--dir", work], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    rpcport = int(res.stdout.readline().split()[-1])
    launch = os.path.join(work, "idle.ini")
    with open(launch, "w", newline="\r\n") as f:
        f.write("[Message]\nmessagetype=Connect\n[Connect Info]\nworldname=Demo\nserveraddr=127.0.0.1\n"
                "loginport=%d\nrpcport=%d\nusername=tester\navatarname=tester\nacctname=tester\nonetimepass=demo\n"
                "[special]\nsaveivfile=true\n" % (port, rpcport))
    winlaunch = subprocess.run(["winepath", "-w", launch], capture_output=True, text=True).stdout.strip()
    client = subprocess.Popen(["wine", os.path.join(BUILD, "ui", "TESS32.EXE"), winlaunch],
                              cwd=os.path.join(BUILD, "ui"), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(15)  # start-up, login and the region
        pid = find_pid("TESS32.EXE", BUILD)
        if not pid:
            print("TESS32.EXE is not running")
            return 1
        server = None  # the prefix's wineserver is shared with the tests' own programs
        c0, s0, t0 = cpu_seconds(pid), cpu_seconds(server) if server else 0, time.time()
        time.sleep(seconds)
        c1, s1, t1 = cpu_seconds(pid), cpu_seconds(server) if server else 0, time.time()
        wall = t1 - t0
        print("TESS32.EXE: %.2f s CPU in %.1f s = %.2f%% of a core" % (c1 - c0, wall, 100 * (c1 - c0) / wall))
        if server:
            print("wineserver: %.2f s CPU in %.1f s = %.2f%% of a core" % (s1 - s0, wall, 100 * (s1 - s0) / wall))
    finally:
        subprocess.run(["wine", os.path.join(BUILD, "tools", "windriver.exe"), "close", "class:Demo"],
                       capture_output=True)
        try:
            client.wait(timeout=20)
        except subprocess.TimeoutExpired:
            client.kill()
        srv.kill()
        res.kill()
    return 0


if __name__ == "__main__":
    sys.exit(main())
