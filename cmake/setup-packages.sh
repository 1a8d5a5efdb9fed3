#!/bin/sh
# Installs the Debian packages the builds and tests need, when any is missing,
# then checks that every program the scripts call is there.
# Runs as root or through sudo.
set -e
# xauth is only a recommendation of xvfb, but xvfb-run cannot start without it.
pkgs="g++ cmake ninja-build googletest libbenchmark-dev g++-mingw-w64-x86-64-posix
binutils-mingw-w64-x86-64 wine wine64 xvfb xauth x11-apps imagemagick fonts-nanum python3
clang-format"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -q --no-install-recommends $missing
fi

# The programs the build and test scripts run, each from one of the packages above.
absent=""
for tool in g++ cmake ninja x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres wine wineserver \
            wineboot xvfb-run Xvfb xauth xwd convert python3 clang-format; do
  command -v "$tool" >/dev/null 2>&1 || absent="$absent $tool"
done
[ -d /usr/src/googletest ] || absent="$absent /usr/src/googletest"
if [ -n "$absent" ]; then
  echo "setup-packages: still missing after the install step:$absent" >&2
  exit 1
fi
exit 0
