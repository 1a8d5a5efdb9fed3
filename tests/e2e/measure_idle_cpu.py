#!/usr/bin/env python3
"""Measures what an idle client costs: TESS32.EXE runs under wine against
the world-server stand-in with the demo world, settles, and then its
process CPU time (user + system, from /proc) is read over 30 seconds.
Prints the share of one core. A measurement, not a test: run it inside
the wine session,

    cmake/wine-session.sh build/win python3 tests/e2e/measure_idle_cpu.py [SECONDS]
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


def find_pid(name):
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if open("/proc/%s/comm" % entry).read().strip() == name:
                    return int(entry)
            except OSError:
                pass
    return None


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 30
    work = os.path.join(BUILD, "idlecpu")
    os.makedirs(work, exist_ok=True)
    cmd = [sys.executable, os.path.join(SOURCE, "tools", "worldsrv", "worldsrv.py"), "--port", "0"]
    scenario = os.path.join(SOURCE, "tools", "demoworld", "scenario.py")
    if os.path.exists(scenario):
        cmd += ["--scenario", scenario]
    srv = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, cwd=SOURCE)
    port = int(srv.stdout.readline().split()[-1])
    launch = os.path.join(work, "idle.ini")
    with open(launch, "w", newline="\r\n") as f:
        f.write("[Message]\nmessagetype=Connect\n[Connect Info]\nworldname=Demo\nserveraddr=127.0.0.1\n"
                "loginport=%d\nrpcport=%d\nusername=demo\navatarname=demo\nacctname=demo\nonetimepass=demo\n"
                "[special]\nsaveivfile=true\n" % (port, port))
    winlaunch = subprocess.run(["winepath", "-w", launch], capture_output=True, text=True).stdout.strip()
    client = subprocess.Popen(["wine", os.path.join(BUILD, "ui", "TESS32.EXE"), winlaunch],
                              cwd=os.path.join(BUILD, "ui"), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(15)  # start-up, login and the region
        pid = find_pid("TESS32.EXE")
        if not pid:
            print("TESS32.EXE is not running")
            return 1
        server = find_pid("wineserver")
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
    return 0


if __name__ == "__main__":
    sys.exit(main())
