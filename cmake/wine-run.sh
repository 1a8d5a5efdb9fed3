#!/bin/sh
# Runs a Windows program under wine in the build tree's own prefix.
# TESS_BINARY_DIR (set by CTest) or the program's build tree names the prefix.
prog=$1
if [ -z "$WINEPREFIX" ]; then
  dir=${TESS_BINARY_DIR:-$(dirname "$(readlink -f "$prog")")}
  export WINEPREFIX="$dir/wineprefix"
fi
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
