#!/usr/bin/env bash
# Runs the Windows build's tests under Wine, in a private Wine prefix made here, headless
# (Wine's null graphics driver) and quiet. Expects `cmake --build --preset mingw` done.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/mingw
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
if [ ! -x "$wine" ]; then
  echo "test-wine: wine64 is not installed" >&2
  exit 1
fi

prefix=$(mktemp -d /tmp/callvane-wine.XXXXXX)
cleanup() {
  WINEPREFIX="$prefix" "${wine%/*}/wineserver" -k 2>/dev/null || WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# No window ever reaches a display: Wine's null driver.
"$wine" wineboot -i >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1

echo "-- core unit tests (MinGW build, under Wine)"
"$wine" "$build/tests/win32/callvane_core_tests.exe" --gtest_brief=1
