#!/usr/bin/env bash
# Builds and runs every check: the tests with warnings as errors, the tests under the address
# and undefined-behaviour sanitizers, the portable core cross-compiled for Windows, and a
# short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)

echo "== tests (warnings as errors)"
cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"

echo "== portable core, cross-compiled with MinGW-w64"
cmake --preset mingw-core
cmake --build --preset mingw-core -j "$jobs"

echo "== tests under the sanitizers"
cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

if [ -x scripts/fuzz-short.sh ]; then
  echo "== fuzz targets, short run"
  scripts/fuzz-short.sh
fi
