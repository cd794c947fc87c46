#!/usr/bin/env bash
# Makes dist/Callvane-VERSION-win64.zip from the MinGW-w64 build: Callvane.exe,
# callvane-lookup.exe, callvane-updater.exe, the README and the licence, all at the archive's
# root, as the update unpacks them into the program's folder. An unpacked copy is what
# scripts/sign-release.sh signs as an update. Usage: scripts/release-win.sh [OUTPUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

out=$(realpath -m "${1:-dist}")
version=$(sed -n 's/^project(Callvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release-win: no version in CMakeLists.txt" >&2; exit 1; }

cmake --preset mingw >/dev/null
cmake --build --preset mingw --target callvane_exe callvane-lookup callvane-updater

bin=build/mingw/src/main/win32
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$bin/Callvane.exe" "$bin/callvane-lookup.exe" "$bin/callvane-updater.exe" "$stage/"
x86_64-w64-mingw32-strip "$stage"/*.exe

# Nothing but the system's own DLLs: the C++ runtime is linked in.
for exe in "$stage"/*.exe; do
  if x86_64-w64-mingw32-objdump -p "$exe" | grep -i -E "DLL Name: (libstdc|libgcc|libwinpthread)"; then
    echo "release-win: $(basename "$exe") needs a MinGW runtime DLL" >&2
    exit 1
  fi
done

cp README.md "$stage/README.md"
# The licence travels with every copy.
[ -f LICENSE ] || { echo "release-win: LICENSE is missing" >&2; exit 1; }
cp LICENSE "$stage/LICENSE"

mkdir -p "$out"
archive="$out/Callvane-$version-win64.zip"
rm -f "$archive"
(cd "$stage" && zip -X -q "$archive" ./*)
echo "$archive"
unzip -l "$archive"
