#!/bin/sh
# TESS32.EXE under wine: the sound player's hidden "AutoMix" window
# ("Audio Services") exists once the program is up, and the program keeps
# running without an audio device.
#   sound_e2e.sh BUILD_DIR   (inside cmake/wine-session.sh, as ctest runs it)
set -u
build=$1
work=$build/tests/e2e/sound
mkdir -p "$work"
cat >"$work/demo.ini" <<INI
[Message]
messagetype=Connect
messagedata=
[Connect Info]
worldname=Demo
serveraddr=127.0.0.1
loginport=1
rpcport=1
username=demo
avatarname=demo
acctname=demo
onetimepass=demo
INI
driver="wine $build/tools/windriver.exe"
# The client cannot reach a world here and ends its session with a notice:
# argrec stands in for CRASHNOTE.EXE, whose box would stay on the display
# the later tests share.
prog=$work/prog
mkdir -p "$prog"
cp "$build/ui/TESS32.EXE" "$build/ui/qdclock.dll" "$prog/" || exit 1
cp "$build/tools/argrec.exe" "$prog/CRASHNOTE.EXE" || exit 1
cd "$prog" || exit 1
wine TESS32.EXE "$(winepath -w "$work/demo.ini")" >/dev/null 2>&1 &
client=$!
status=0
if ! $driver wait class:AutoMix 60 >/dev/null; then
  echo "sound_e2e: no AutoMix window"; status=1
else
  title=$($driver text class:AutoMix | tr -d '\r')
  [ "$title" = "Audio Services" ] || { echo "sound_e2e: AutoMix title is '$title'"; status=1; }
fi
sleep 2
kill -0 "$client" 2>/dev/null || { echo "sound_e2e: the client ended"; status=1; }
$driver close class:Demo >/dev/null 2>&1
for _ in $(seq 50); do kill -0 "$client" 2>/dev/null || break; sleep 0.1; done
kill "$client" 2>/dev/null
wait "$client" 2>/dev/null
[ $status -eq 0 ] && echo "sound_e2e: passed"
exit $status
