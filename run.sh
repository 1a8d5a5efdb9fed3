#!/usr/bin/env bash
# Builds the Windows tree and runs the client against the demo world.
#
#   ./run.sh [--shot] [--time SECONDS]
#
# Installs what is missing (cmake/setup-packages.sh), builds build/win,
# starts the world-server stand-in with the demo world on a free port of
# 127.0.0.1 (the client runs alone when those are not in the tree), writes a
# launch file pointing at it and runs TESS32.EXE under wine in the build
# tree's own prefix. On a desktop it runs until its window closes; without a
# display, or with --shot, it runs under Xvfb (or on the desktop) for the
# given time (default 20 s), takes a screenshot to build/win/demo.png once
# the main window is up, and closes the client.
set -u
cd "$(dirname "$0")"
root=$(pwd)

shot=0
seconds=20
while [ $# -gt 0 ]; do
  case "$1" in
    --shot) shot=1 ;;
    --time) shift; seconds=${1:-20} ;;
    *) echo "usage: ./run.sh [--shot] [--time SECONDS]" >&2; exit 2 ;;
  esac
  shift
done

cmake/setup-packages.sh || { echo "run.sh: package set-up failed" >&2; exit 2; }
cmake --preset win >build-win.configure.log 2>&1 || { cat build-win.configure.log; exit 1; }
rm -f build-win.configure.log
cmake --build --preset win -j "$(nproc)" || exit 1

build=$root/build/win
prog=$build/ui
[ -x "$prog/TESS32.EXE" ] || { echo "run.sh: $prog/TESS32.EXE was not built" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ] && [ -z "${TESS_RUN_INNER:-}" ]; then
  shot=1
fi

# Everything below runs inside the wine session (prefix, wineserver, and
# Xvfb when there is no display).
if [ -z "${TESS_RUN_INNER:-}" ]; then
  export TESS_RUN_INNER=1 TESS_RUN_SHOT=$shot TESS_RUN_SECONDS=$seconds
  exec cmake/wine-session.sh "$build" "$root/run.sh"
fi
shot=${TESS_RUN_SHOT:-0}
seconds=${TESS_RUN_SECONDS:-20}

work=$build/demo
mkdir -p "$work"
server_pid=
ressrv_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  [ -n "$ressrv_pid" ] && kill "$ressrv_pid" 2>/dev/null
}
trap cleanup EXIT

port=0
rm -f "$work/frames.txt"
if [ -f tools/worldsrv/worldsrv.py ]; then
  scenario=()
  [ -f tools/demoworld/scenario.py ] && scenario=(--scenario tools/demoworld/scenario.py)
  python3 tools/worldsrv/worldsrv.py --port 0 "${scenario[@]}" --record "$work/frames.txt" --set friend=1 \
    >"$work/worldsrv.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 50); do
    port=$(sed -n 's/^worldsrv listening on 127\.0\.0\.1 \([0-9]*\)$/\1/p' "$work/worldsrv.log" | head -n 1)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "run.sh: the world server did not start" >&2; cat "$work/worldsrv.log"; exit 1; }
  echo "run.sh: demo world on 127.0.0.1 port $port"
else
  echo "run.sh: no world-server stand-in in this tree; the client runs alone"
fi

# The resource server with the demo world's external images.
rpcport=$port
ressrv_pid=
if [ -f tools/ressrv/ressrv.py ] && [ -f tools/demoworld/extimages.py ]; then
  mkdir -p "$work/images"
  python3 -c "import sys; sys.path.insert(0, 'tools/demoworld'); import extimages; extimages.write_images(sys.argv[1])" \
    "$work/images"
  python3 tools/ressrv/ressrv.py --port 0 --dir "$work/images" --log "$work/ressrv-requests.txt" \
    >"$work/ressrv.log" 2>&1 &
  ressrv_pid=$!
  for _ in $(seq 50); do
    rpcport=$(sed -n 's/^ressrv listening on 127\.0\.0\.1 \([0-9]*\)$/\1/p' "$work/ressrv.log" | head -n 1)
    [ -n "$rpcport" ] && break
    sleep 0.1
  done
  [ -n "$rpcport" ] || { echo "run.sh: the resource server did not start" >&2; cat "$work/ressrv.log"; exit 1; }
  echo "run.sh: demo images on 127.0.0.1 port $rpcport"
fi

launch=$work/demo.ini
cat >"$launch" <<EOF
[Message]
messagetype=Connect
messagedata=
[Connect Info]
worldname=Demo
serveraddr=127.0.0.1
loginport=$port
rpcport=$rpcport
username=demo
avatarname=demo
acctname=demo
onetimepass=demo
[special]
saveivfile=true
EOF
winlaunch=$(winepath -w "$launch" 2>/dev/null)

cd "$prog"
wine TESS32.EXE "$winlaunch" &
client=$!
if [ "$shot" = 1 ]; then
  driver="wine $build/tools/windriver.exe"
  if $driver wait class:Demo 30 >/dev/null 2>&1; then
    # Once the client has told the server it is ready (message 24), the
    # region has arrived; give it a few frames to draw.
    for _ in $(seq 300); do
      grep -q '^10 24' "$work/frames.txt" 2>/dev/null && break
      sleep 0.1
    done
    sleep 3
    xwd -root -silent | convert xwd:- "$build/demo.png" && echo "run.sh: screenshot in $build/demo.png"
  else
    echo "run.sh: the main window did not appear" >&2
  fi
  sleep "$seconds"
  $driver close class:Demo >/dev/null 2>&1
  for _ in $(seq 100); do kill -0 "$client" 2>/dev/null || break; sleep 0.1; done
  kill "$client" 2>/dev/null
fi
wait "$client" 2>/dev/null
exit 0
