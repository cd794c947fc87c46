#!/bin/sh
# The whole road of an XML lookup on this machine, without an account or a network:
# qrz-stub plays the QRZ XML data service on 127.0.0.1, Callvane runs headless from a
# temporary program folder pointed at it, and callvane-lookup asks for a few invented call
# signs the way Logger32 does, printing each record.
#
# Usage: scripts/demo.sh [BUILD_DIR]   (default: build/default)
set -eu

BUILD=${1:-build/default}
BUILD=$(cd "$BUILD" 2>/dev/null && pwd) || { echo "demo: no build folder ${1:-build/default}" >&2; exit 1; }
STUB=$BUILD/tools/qrz-stub
CALLVANE=$BUILD/src/main/callvane
LOOKUP=$BUILD/src/main/callvane-lookup
for program in "$STUB" "$CALLVANE" "$LOOKUP"; do
  if [ ! -x "$program" ]; then
    echo "demo: $program is missing; build first (cmake --preset default && cmake --build --preset default)" >&2
    exit 1
  fi
done

DEMO=$(mktemp -d "${TMPDIR:-/tmp}/callvane-demo.XXXXXX")
STUB_PID=
CALLVANE_PID=
# Runs however the script ends. The programs it stopped report their own signal; that must
# neither end the clean-up early nor become the script's status.
cleanup() {
  status=$?
  set +e
  trap - EXIT
  if [ -n "$CALLVANE_PID" ]; then kill "$CALLVANE_PID" 2>/dev/null; wait "$CALLVANE_PID" 2>/dev/null; fi
  if [ -n "$STUB_PID" ]; then kill "$STUB_PID" 2>/dev/null; wait "$STUB_PID" 2>/dev/null; fi
  rm -rf "$DEMO"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A private link folder and key file, so the demo meets no other Callvane and no real settings.
mkdir -m 700 "$DEMO/run" "$DEMO/config"
mkdir "$DEMO/home" "$DEMO/work"
export XDG_RUNTIME_DIR="$DEMO/run" XDG_CONFIG_HOME="$DEMO/config"

"$STUB" --user demo --password demo-password >"$DEMO/stub.out" 2>&1 &
STUB_PID=$!
i=0
until [ -s "$DEMO/stub.out" ]; do
  i=$((i + 1)); [ $i -gt 100 ] && { echo "demo: qrz-stub did not start" >&2; exit 1; }
  sleep 0.05
done
PORT=$(head -n 1 "$DEMO/stub.out")
echo "qrz-stub listening on http://127.0.0.1:$PORT"

printf '[Config]\r\nXMLLoginBase=http://127.0.0.1:%s\r\nXMLBase=http://127.0.0.1:%s\r\nWebBase=http://127.0.0.1:%s\r\nUpdateBase=http://127.0.0.1:%s\r\n' \
  "$PORT" "$PORT" "$PORT" "$PORT" >"$DEMO/home/Callvane.ini"
echo demo-password | "$CALLVANE" --home "$DEMO/home" --configure --type XML --user demo

(cd "$DEMO/work" && exec "$CALLVANE" --headless --home "$DEMO/home") 2>"$DEMO/callvane.err" &
CALLVANE_PID=$!

lookup() {
  # Status 2: Callvane's window is not there yet.
  n=0
  while :; do
    status=0
    record=$("$LOOKUP" "$1" --timeout 10 --dir "$DEMO/work" 2>"$DEMO/lookup.err") || status=$?
    if [ $status -ne 2 ] || [ $n -ge 50 ]; then break; fi
    n=$((n + 1)); sleep 0.1
  done
  printf '%-8s -> %s\n' "$1" "$record"
  [ $status -eq 0 ] || cat "$DEMO/lookup.err" >&2
}

echo "Records as Logger32 reads them from Lookup.dat:"
lookup ZZ9ZZZ
lookup ZZ8AB
lookup ZZ2XY
lookup zz0zzz
echo "Service requests: $(curl -s "http://127.0.0.1:$PORT/stub/stats" 2>/dev/null || echo '(curl not installed)')"

# The same road through the web site ("HTTP"): the headless browser loads each call sign's
# page, logs in through the site's form once, and the page is parsed into the record.
kill "$CALLVANE_PID" 2>/dev/null && wait "$CALLVANE_PID" 2>/dev/null || true
CALLVANE_PID=
echo demo-password | "$CALLVANE" --home "$DEMO/home" --configure --type HTTP --user demo
(cd "$DEMO/work" && exec "$CALLVANE" --headless --home "$DEMO/home") 2>>"$DEMO/callvane.err" &
CALLVANE_PID=$!
echo "Records through the web site's pages:"
lookup ZZ9ZZZ
lookup ZZ8AB
lookup ZZ2XY
lookup zz0zzz
echo "Web site requests: $(curl -s "http://127.0.0.1:$PORT/stub/web/stats" 2>/dev/null || echo '(curl not installed)')"
if [ -s "$DEMO/callvane.err" ]; then
  echo "Callvane said:"
  cat "$DEMO/callvane.err"
fi
