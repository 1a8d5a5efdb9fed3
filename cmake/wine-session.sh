#!/bin/sh
# wine-session.sh BUILD_DIR COMMAND...
# Runs COMMAND with the build tree's private wine prefix, a display (Xvfb,
# unless one is set already) and one persistent wineserver kept alive for the
# whole run, stopped by its pid at the end.
set -u
build=$(readlink -f "$1"); shift
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export TESS_BINARY_DIR="$build"
# Wine turns command-line arguments and file names into Windows text through
# the Unix locale's character set: without a UTF-8 locale Korean arguments
# and file names are lost.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *UTF-8* | *utf-8* | *UTF8* | *utf8*) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac
if [ -z "${DISPLAY:-}" ] && [ -z "${TESS_IN_XVFB:-}" ]; then
  TESS_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build" "$@"
fi
mkdir -p "$WINEPREFIX"
wineserver -f -p </dev/null >/dev/null 2>&1 &
server=$!
# Start the prefix's services now, detached from our output: a service that
# a test program started would keep the test's output pipe open after it ends.
wineboot -i </dev/null >/dev/null 2>&1
# Wine has no Korean system fonts: the installed Nanum fonts stand in for the
# Gulim family that the programs' dialogs name. Done once per prefix.
if [ ! -f "$WINEPREFIX/.tess-fonts" ]; then
  key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
  for face in GulimChe Gulim; do
    wine reg add "$key" /v "$face" /d NanumGothicCoding /f </dev/null >/dev/null 2>&1
  done
  touch "$WINEPREFIX/.tess-fonts"
fi
"$@"
rc=$?
wineserver -k 2>/dev/null
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $rc
