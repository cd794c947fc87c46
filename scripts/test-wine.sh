#!/usr/bin/env bash
# Runs the Windows build's tests under Wine, in a private Wine prefix made here, headless
# (Wine's null graphics driver) and quiet. Expects `cmake --build --preset mingw` done, and the
# Linux stub service (build/ci/tools/qrz-stub) for the tests between real processes.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/mingw
stub_bin=build/ci/tools/qrz-stub
if [ ! -x "$stub_bin" ]; then
  echo "test-wine: $stub_bin is missing (cmake --build --preset ci --target qrz-stub)" >&2
  exit 1
fi
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
if [ ! -x "$wine" ]; then
  echo "test-wine: wine64 is not installed" >&2
  exit 1
fi

prefix=$(mktemp -d /tmp/callvane-wine.XXXXXX)
stub_pid=
cleanup() {
  [ -z "$stub_pid" ] || kill "$stub_pid" 2>/dev/null || true
  WINEPREFIX="$prefix" "${wine%/*}/wineserver" -k 2>/dev/null || WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# No window ever reaches a display: Wine's null driver.
"$wine" wineboot -i >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
# Let the prefix's first processes end, so the desktop the tests start reads that setting (a
# desktop still up from the set-up has tried the X11 driver and has none).
WINEPREFIX="$prefix" "${wine%/*}/wineserver" -w 2>/dev/null || WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true

echo "-- core unit tests (MinGW build, under Wine)"
timeout 600 "$wine" "$build/tests/win32/callvane_core_tests.exe" --gtest_brief=1

# A signed release of this build for the update test: the Windows archive unpacked, a marker
# of the new version added, signed with a key made here and served by the stub.
release="$prefix/release"
mkdir -p "$release"
scripts/release-win.sh "$prefix/dist" >/dev/null
unzip -q "$prefix"/dist/Callvane-*-win64.zip -d "$release"
printf '9.9.9\n' >"$release/Release.txt"
minisign -G -W -p "$prefix/update.pub" -s "$prefix/update.key" >/dev/null
scripts/sign-release.sh "$release" "$prefix/update.key" "$prefix/files" 9.9.9 >/dev/null
CALLVANE_UPDATE_KEY=$(sed -n 2p "$prefix/update.pub")
CALLVANE_RELEASE_FILES="Z:$prefix/files"
export CALLVANE_UPDATE_KEY CALLVANE_RELEASE_FILES

# The stub service on a free loopback port, with an account whose password needs encoding.
"$stub_bin" --user wintest --password 'p@ss word;1' --update-version 9.9.9 --update-files "$prefix/files" \
  >"$prefix/stub.out" 2>"$prefix/stub.err" &
stub_pid=$!
for _ in $(seq 100); do
  [ -s "$prefix/stub.out" ] && break
  sleep 0.1
done
CALLVANE_STUB_PORT=$(head -n1 "$prefix/stub.out")
export CALLVANE_STUB_PORT
if [ -z "$CALLVANE_STUB_PORT" ]; then
  echo "test-wine: the stub service did not start: $(cat "$prefix/stub.err")" >&2
  exit 1
fi

echo "-- Windows adapters against Wine, and Callvane.exe with callvane-lookup.exe as real processes"
# A test that fails is run again, at most twice, and must then pass (the sanitizer stage
# allows a second run too): under Wine the windowed program's browser face has been seen to stall
# for half a minute now and then. Which tests needed another run is printed.
status=0
timeout 600 "$wine" "$build/tests/win32/callvane_win32_tests.exe" --gtest_brief=1 | tee "$prefix/windows.out" ||
  status=$?
for attempt in 2 3; do
  [ "$status" -ne 0 ] || break
  failed=$(sed -n 's/^\[  FAILED  \] \([^ ,]*\.[^ ,]*\)[ ,].*/\1/p' "$prefix/windows.out" | sort -u | paste -sd: -)
  [ -n "$failed" ] || exit "$status"
  echo "test-wine: run $attempt of the tests that failed: $failed"
  status=0
  timeout 600 "$wine" "$build/tests/win32/callvane_win32_tests.exe" --gtest_brief=1 --gtest_filter="$failed" |
    tee "$prefix/windows.out" || status=$?
done
exit "$status"
