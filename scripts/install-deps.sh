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
  # (dpkg-dev unpacks Debian's libsodium source package for them, below)
  g++-mingw-w64-x86-64-posix googletest wine64 dpkg-dev
  # test oracles and baselines: zlib, libdeflate (benchmark only), Info-ZIP, 7-Zip, bsdtar, Python's zipfile
  # (zlib for MinGW too: the Windows core tests check inflate against it)
  zlib1g-dev libz-mingw-w64-dev libdeflate-dev zip unzip p7zip-full libarchive-tools python3
  # signatures of update files made at test time
  minisign
  # the runtime of the program (Leaflet draws the extended window's maps)
  ca-certificates xdg-utils libjs-leaflet
  # the windowed program (Qt 6 Widgets, Qt WebEngine) and its tests under a virtual display
  qt6-base-dev qt6-webengine-dev libgl-dev xvfb xauth fonts-dejavu-core
  # fontconfig, loaded early by the windowed program while Qt connects to the display
  libfontconfig-dev
  # the windowed program seen from outside (tests, screenshots)
  libxcb1-dev
)

# libsodium for the Windows build: Debian has no MinGW package of it, so the Windows build
# compiles the few sources it needs from Debian's source package (with Debian's patches),
# unpacked here once.
sodium_src=/usr/local/src/callvane/libsodium

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ] && [ -f "$sodium_src/.unpacked" ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing: ${missing[*]} ${sodium_src} (run as root to install them)" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -ne 0 ]; then
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ ! -f "$sodium_src/.unpacked" ]; then
  # Source packages of the release the binary packages come from; apt checks each file
  # against the signed index.
  sources=/etc/apt/sources.list.d/callvane-sources.sources
  if [ ! -f "$sources" ]; then
    cat >"$sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    apt-get update
  fi
  work=$(mktemp -d)
  chmod 755 "$work"  # apt fetches as its own user
  (cd "$work" && apt-get source -q libsodium >/dev/null)
  rm -rf "$sodium_src"
  mkdir -p "$(dirname "$sodium_src")"
  mv "$work"/libsodium-*/ "$sodium_src"
  rm -rf "$work"
  touch "$sodium_src/.unpacked"
fi
