#!/usr/bin/env bash
# Builds the native, native-asan and win trees and runs every test of all three.
# Usage: ./test.sh [native] [native-asan] [win]   (default: all three)
set -u
cd "$(dirname "$0")"

cmake/setup-packages.sh || { echo "test.sh: package set-up failed" >&2; exit 2; }

# Formatting of the files a change touches (the last commit and the work tree).
echo "=== formatting"
if cmake/check-format.sh; then format="passed"; else format="FAILED"; fi

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(native native-asan win)
jobs=$(nproc)
declare -A result
status=0

for p in "${presets[@]}"; do
  echo "=== $p: configure and build"
  if ! cmake --preset "$p" >"build-$p.configure.log" 2>&1; then
    cat "build-$p.configure.log"; result[$p]="configure failed"; status=1; continue
  fi
  rm -f "build-$p.configure.log"
  if ! cmake --build --preset "$p" -j "$jobs"; then
    result[$p]="build failed"; status=1; continue
  fi
done

for p in "${presets[@]}"; do
  [ -n "${result[$p]:-}" ] && continue
  echo "=== $p: tests"
  if [ "$p" = win ]; then
    cmake/wine-session.sh build/win ctest --preset win
  else
    ctest --preset "$p"
  fi
  rc=$?
  if [ $rc -eq 0 ]; then result[$p]="passed"; else result[$p]="FAILED"; status=1; fi
done

[ "$format" = passed ] || status=1
echo "=== summary"
echo "formatting: $format"
for p in "${presets[@]}"; do echo "$p: ${result[$p]}"; done
exit $status
