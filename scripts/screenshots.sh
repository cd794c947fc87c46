#!/usr/bin/env bash
# Starts each face of the windowed program under a virtual display against the stub services
# and saves a PNG of it in docs/screenshots: the compact XML window and the browser window after
# a lookup, the lookup-type panel of a first run (a request meeting a settings file without a
# type) and the password panel of an XML run without a user name. Usage: scripts/screenshots.sh [BUILD-DIR] (default build/ci, built with Qt).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
out=docs/screenshots
for program in src/main/callvane src/main/callvane-lookup tools/qrz-stub tools/xshot; do
  if [ ! -x "$build/$program" ]; then
    echo "screenshots: $build/$program is missing; build it first (cmake --build --preset ci)" >&2
    exit 1
  fi
done
mkdir -p "$out"

if [ -z "${CALLVANE_SCREENSHOTS_DISPLAY:-}" ]; then
  exec env CALLVANE_SCREENSHOTS_DISPLAY=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
"$build/tools/qrz-stub" --user demo --password 'demo-pw' >"$work/stub.out" 2>/dev/null &
for _ in $(seq 50); do [ -s "$work/stub.out" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(head -n1 "$work/stub.out")"

# shot NAME TYPE USER PASSWORD: one face in a fresh program folder and link folder.
shot() {
  local name=$1 type=$2 user=$3 password=$4
  local home="$work/$name/home" runtime="$work/$name/run"
  mkdir -p "$home" "$runtime/config"
  chmod 700 "$runtime"
  {
    printf '[Settings]\r\nLookupType=%s\r\nHTTPWindowState=0\r\n' "$type"
    [ -n "$user" ] && printf '%sUserName=%s\r\nHTTPUsername=%s\r\n' "$type" "$user" "$user"
    printf '[Config]\r\n'
    for key in WebBase WebSecureBase XMLLoginBase XMLBase UpdateBase; do printf '%s=%s\r\n' "$key" "$base"; done
  } >"$home/Callvane.ini"
  export XDG_RUNTIME_DIR=$runtime XDG_CONFIG_HOME=$runtime/config
  if [ -n "$password" ]; then
    printf '%s\n' "$password" | "$build/src/main/callvane" --home "$home" --configure --type "$type" --user "$user" >/dev/null
  fi
  (cd "$work/$name" && exec "$build/src/main/callvane" --home "$home") 2>/dev/null &
  local pid=$!
  sleep 2
  # The first-run panels come when a request meets a settings file without a type.
  [ "$name" = lookup-type-panel ] && sed -i 's/^LookupType=.*/LookupType=Not Set\r/' "$home/Callvane.ini"
  # A lookup shows the call sign (or, without a type or a user name, the panel that asks).
  (cd "$work/$name" && exec "$build/src/main/callvane-lookup" ZZ9ZZZ --timeout 8) >/dev/null 2>&1 &
  local asker=$!
  sleep 4
  "$build/tools/xshot" InternetCallsignLookup "$out/$name.png"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kill "$asker" 2>/dev/null || true
  wait "$asker" 2>/dev/null || true
  echo "screenshots: $out/$name.png"
}

build=$(cd "$build" && pwd)
shot compact-xml XML demo demo-pw
shot browser-http HTTP demo demo-pw
shot lookup-type-panel XML demo ""
shot password-panel XML "" ""
