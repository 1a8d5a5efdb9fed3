#!/bin/sh
# Installs the Debian packages the builds and tests need, when any is missing.
# Runs as root or through sudo.
set -e
pkgs="g++ cmake ninja-build googletest libbenchmark-dev g++-mingw-w64-x86-64-posix
binutils-mingw-w64-x86-64 wine wine64 xvfb x11-apps imagemagick fonts-nanum python3"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
