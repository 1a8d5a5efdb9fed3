#!/bin/sh
# run_netwin_test.sh TEST.EXE: starts the stand-in world server (echoing what
# it gets) on 127.0.0.1, runs the test program under wine with its port, and
# stops the server by its pid.
set -u
exe=$1
src=${TESS_SOURCE_DIR:-$(dirname "$0")/../..}
out=$(mktemp)
python3 "$src/tools/worldsrv/worldsrv.py" --set echo=1 --set lifetime=300 >"$out" &
server=$!
port=
for i in $(seq 100); do
  port=$(awk '/listening/ {print $5}' "$out")
  [ -n "$port" ] && break
  sleep 0.1
done
rm -f "$out"
if [ -z "$port" ]; then
  kill "$server" 2>/dev/null
  echo "worldsrv did not start" >&2
  exit 1
fi
TESS_WORLDSRV_PORT=$port WINEDEBUG=-all wine "$exe"
rc=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $rc
