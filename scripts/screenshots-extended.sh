#!/bin/sh
# Screenshots of the extended information window: qrz-stub on 127.0.0.1 plays the service,
# the windowed Callvane runs under Xvfb with "Show Extended Info Always", callvane-lookup asks
# for an invented station, and the screen is saved as PNG files.
#
# Usage: scripts/screenshots-extended.sh [BUILD_DIR] [OUT_DIR]   (default: build/default, docs/screenshots)
# Needs xvfb-run and ImageMagick's import.
set -eu

BUILD=${1:-build/default}
OUT=${2:-docs/screenshots}
BUILD=$(cd "$BUILD" 2>/dev/null && pwd) || { echo "screenshots: no build folder ${1:-build/default}" >&2; exit 1; }
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
if [ -z "${SCREENSHOTS_IN_XVFB:-}" ]; then
  SCREENSHOTS_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 640x720x24" "$0" "$BUILD" "$OUT"
fi
STUB=$BUILD/tools/qrz-stub
CALLVANE=$BUILD/src/main/callvane
LOOKUP=$BUILD/src/main/callvane-lookup

RUN=$(mktemp -d "${TMPDIR:-/tmp}/callvane-shots.XXXXXX")
STUB_PID=
CALLVANE_PID=
cleanup() {
  status=$?
  set +e
  trap - EXIT
  if [ -n "$CALLVANE_PID" ]; then kill "$CALLVANE_PID" 2>/dev/null; wait "$CALLVANE_PID" 2>/dev/null; fi
  if [ -n "$STUB_PID" ]; then kill "$STUB_PID" 2>/dev/null; wait "$STUB_PID" 2>/dev/null; fi
  rm -rf "$RUN"
  exit "$status"
}
trap cleanup EXIT
mkdir -m 700 "$RUN/run" "$RUN/config"
mkdir "$RUN/home" "$RUN/work"
export XDG_RUNTIME_DIR="$RUN/run" XDG_CONFIG_HOME="$RUN/config"
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

"$STUB" --user demo --password demo-password >"$RUN/stub.out" 2>&1 &
STUB_PID=$!
i=0
until [ -s "$RUN/stub.out" ]; do
  i=$((i + 1)); [ $i -gt 100 ] && { echo "screenshots: qrz-stub did not start" >&2; exit 1; }
  sleep 0.05
done
PORT=$(head -n 1 "$RUN/stub.out")
printf '[Config]\r\nXMLLoginBase=http://127.0.0.1:%s\r\nXMLBase=http://127.0.0.1:%s\r\nUpdateBase=http://127.0.0.1:%s\r\n' \
  "$PORT" "$PORT" "$PORT" >"$RUN/home/Callvane.ini"
echo demo-password | "$CALLVANE" --home "$RUN/home" --configure --type XML --user demo
printf '[Settings]\r\nAlwaysShowExtended=True\r\n' >>"$RUN/home/Callvane.ini"

(cd "$RUN/work" && exec "$CALLVANE" --home "$RUN/home") 2>"$RUN/callvane.err" &
CALLVANE_PID=$!
sleep 3
"$LOOKUP" ZZ9ZZZ >/dev/null
sleep 2
import -window root "$OUT/extended-window.png"
# The window alone, without the empty screen around it.
convert "$OUT/extended-window.png" -trim +repage "$OUT/extended-window.png"
echo "screenshots: $OUT/extended-window.png"
