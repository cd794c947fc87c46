#!/usr/bin/env bash
# Installs every Debian package Callvane needs to build, run and test. Safe to run again:
# when everything is there it only checks and returns.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang-format
  # libraries of the adapters
  libcurl4-openssl-dev libpugixml-dev libsodium-dev libgumbo-dev
  # tests, stubs, benchmarks and fuzzing
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev clang libclang-rt-14-dev curl
  # the Windows programs, cross-compiled, with GoogleTest from source, tested under Wine
  g++-mingw-w64-x86-64-posix googletest wine64
  # test oracles and baselines: zlib, libdeflate (benchmark only), Info-ZIP, 7-Zip, bsdtar, Python's zipfile
  # (zlib for MinGW too: the Windows core tests check inflate against it)
  zlib1g-dev libz-mingw-w64-dev libdeflate-dev zip unzip p7zip-full libarchive-tools python3
  # signatures of update files made at test time
  minisign
  # the runtime of the program (Leaflet draws the extended window's maps)
  ca-certificates xdg-utils libjs-leaflet
  # the windowed program (Qt 6 Widgets, Qt WebEngine) and its tests under a virtual display
  qt6-base-dev qt6-webengine-dev libgl-dev xvfb xauth fonts-dejavu-core
  # the windowed program seen from outside (tests, screenshots)
  libxcb1-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
