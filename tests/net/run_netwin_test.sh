#!/bin/sh
# run_netwin_test.sh TEST.EXE: starts the stand-in world server (echoing what
# it gets) and the stand-in resource server (serving a.img and b.img, b.img's
# reply header split 40 + 36) on 127.0.0.1, runs the test program under wine
# with their ports, and stops both servers by their pids.
set -u
exe=$1
src=${TESS_SOURCE_DIR:-$(dirname "$0")/../..}
work=$(mktemp -d)
python3 - "$work" <<'PY'
import sys
data = bytes((i * 13 + 5) & 0xFF for i in range(100000))
for name in ("a.img", "b.img"):
    with open(sys.argv[1] + "/" + name, "wb") as f:
        f.write(data)
PY
python3 "$src/tools/worldsrv/worldsrv.py" --set echo=1 --set lifetime=300 >"$work/world.out" &
world=$!
python3 "$src/tools/ressrv/ressrv.py" --dir "$work" --set split=b.img --set lifetime=300 >"$work/res.out" &
res=$!
wport=
rport=
for i in $(seq 100); do
  wport=$(awk '/listening/ {print $5}' "$work/world.out")
  rport=$(awk '/listening/ {print $5}' "$work/res.out")
  [ -n "$wport" ] && [ -n "$rport" ] && break
  sleep 0.1
done
rc=1
if [ -n "$wport" ] && [ -n "$rport" ]; then
  TESS_WORLDSRV_PORT=$wport TESS_RESSRV_PORT=$rport WINEDEBUG=-all wine "$exe"
  rc=$?
else
  echo "the stand-in servers did not start" >&2
fi
kill "$world" "$res" 2>/dev/null
wait "$world" "$res" 2>/dev/null
rm -rf "$work"
exit $rc
