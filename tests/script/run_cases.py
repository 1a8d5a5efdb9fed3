#!/usr/bin/env python3
"""Runs every cases/*.tcl through scriptsh and compares its standard output
with the .out file beside it (and, when a .err file is there, its standard
error; a .code file holds the expected exit status, 0 by default).

usage: run_cases.py CASES_DIR [RUNNER ...] SCRIPTSH
RUNNER is an optional command prefix (wine for the Windows build)."""
import glob
import os
import subprocess
import sys


def read(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, 'rb') as f:
        return f.read().replace(b'\r\n', b'\n')


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    cases_dir = sys.argv[1]
    command = sys.argv[2:]
    failures = 0
    cases = sorted(glob.glob(os.path.join(cases_dir, '*.tcl')))
    for case in cases:
        base = case[:-4]
        name = os.path.basename(base)
        try:
            run = subprocess.run(command + [case], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 timeout=60)
        except subprocess.TimeoutExpired:
            print('FAIL %s: timed out' % name)
            failures += 1
            continue
        out = run.stdout.replace(b'\r\n', b'\n')
        err = run.stderr.replace(b'\r\n', b'\n')
        want_out = read(base + '.out', b'')
        want_err = read(base + '.err')
        want_code = int(read(base + '.code', b'0').strip() or b'0')
        problems = []
        if out != want_out:
            problems.append('stdout differs:\n--- expected\n%s\n--- got\n%s' %
                            (want_out.decode('cp949', 'replace'), out.decode('cp949', 'replace')))
        if want_err is not None and err != want_err:
            problems.append('stderr differs:\n--- expected\n%s\n--- got\n%s' %
                            (want_err.decode('cp949', 'replace'), err.decode('cp949', 'replace')))
        if run.returncode != want_code:
            problems.append('exit status %d, expected %d (stderr: %s)' %
                            (run.returncode, want_code, err.decode('cp949', 'replace')))
        if problems:
            failures += 1
            print('FAIL %s: %s' % (name, '\n'.join(problems)))
        else:
            print('ok   %s' % name)
    print('%d of %d script cases failed' % (failures, len(cases)))
    return 1 if failures or not cases else 0


if __name__ == '__main__':
    sys.exit(main())
