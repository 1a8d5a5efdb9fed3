"""What the whole-program tests share: their list of failed checks, Windows
paths of files, the window driver run under wine, and screenshots read back
as pixels."""
import os
import subprocess

# Arguments reach wine's programs through the Unix locale: UTF-8.
ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")

failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


def winpath(path):
    return subprocess.run(["winepath", "-w", path], capture_output=True, text=True).stdout.strip()


def drive(driver, *args, timeout=60, env=ENV):
    """Runs the window driver with the arguments; (exit code, its output)."""
    r = subprocess.run(["wine", driver] + [str(a) for a in args], capture_output=True, timeout=timeout, env=env)
    return r.returncode, r.stdout.decode("utf-8", "replace")


def end_process(proc, seconds=5):
    """Gives the process the seconds to end by itself, then kills it."""
    try:
        proc.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def read_ppm(data):
    """A binary PPM (P6) as (width, height, rgb bytes)."""
    parts = []
    pos = 0
    while len(parts) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if pos >= len(data):  # cut short (no image came): an error, not an endless loop
            raise ValueError("not a whole PPM header")
        if data[pos:pos + 1] == b"#":  # a comment runs to the end of its line
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while end < len(data) and not data[end:end + 1].isspace():
            end += 1
        parts.append(data[pos:end])
        pos = end
    assert parts[0] == b"P6", parts[0]
    w, h = int(parts[1]), int(parts[2])
    pixels = data[pos + 1:pos + 1 + 3 * w * h]
    return w, h, pixels
