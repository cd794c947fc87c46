#!/usr/bin/env bash
# Builds and runs every check: the tests with warnings as errors, the tests under the address
# and undefined-behaviour sanitizers, the Windows programs cross-compiled and tested under Wine, and a
# short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)

echo "== tests (warnings as errors)"
cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs" -LE gui
echo "== windowed program's tests under a virtual display"
# One at a time: the tests share the display and look at windows by caption and by pixel.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset ci -j 1 -L gui

echo "== Debian package of the ci build: installed, started, program folder in the user's data folder"
rm -f build/ci/callvane_*.deb
(cd build/ci && cpack -G DEB >/dev/null)
if [ "$(id -u)" -eq 0 ]; then
  apt-get install -y ./build/ci/callvane_*.deb >/dev/null
  /usr/bin/callvane --version
  package_home=$(mktemp -d)
  XDG_DATA_HOME=$package_home/data XDG_RUNTIME_DIR=$package_home timeout -s TERM 3 /usr/bin/callvane --headless || true
  test -f "$package_home/data/callvane/Callvane.ini"
  rm -rf "$package_home"
else
  echo "package: built, not installed (installing needs root)"
fi

echo "== demo (must end with status 0 and leave no temporary folder)"
demo_tmp=$(mktemp -d)
TMPDIR=$demo_tmp scripts/demo.sh build/ci
rmdir "$demo_tmp"

echo "== Windows programs, cross-compiled with MinGW-w64, tested under Wine"
cmake --preset mingw
cmake --build --preset mingw -j "$jobs"
scripts/test-wine.sh

echo "== tests under the sanitizers"
cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs" --repeat until-pass:2


if [ -x scripts/fuzz-short.sh ]; then
  echo "== fuzz targets, short run"
  scripts/fuzz-short.sh
fi
