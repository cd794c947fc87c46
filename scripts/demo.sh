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
UPDATER=$BUILD/src/updater/callvane-updater
SCRIPTS=$(cd "$(dirname "$0")" && pwd)
for program in "$STUB" "$CALLVANE" "$LOOKUP" "$UPDATER"; do
  if [ ! -x "$program" ]; then
    echo "demo: $program is missing; build first (cmake --preset default && cmake --build --preset default)" >&2
    exit 1
  fi
done

DEMO=$(mktemp -d "${TMPDIR:-/tmp}/callvane-demo.XXXXXX")
STUB_PID=
CALLVANE_PID=
UPDATE_STUB_PID=
# The processes running the program folder's own callvane (the one an update starts).
updated_callvane() {
  for proc in /proc/[0-9]*; do
    if [ "$(readlink "$proc/exe" 2>/dev/null)" = "$DEMO/home/callvane" ]; then echo "${proc#/proc/}"; fi
  done
}
# Runs however the script ends. The programs it stopped report their own signal; that must
# neither end the clean-up early nor become the script's status.
cleanup() {
  status=$?
  set +e
  trap - EXIT
  if [ -n "$CALLVANE_PID" ]; then kill "$CALLVANE_PID" 2>/dev/null; wait "$CALLVANE_PID" 2>/dev/null; fi
  if [ -n "$STUB_PID" ]; then kill "$STUB_PID" 2>/dev/null; wait "$STUB_PID" 2>/dev/null; fi
  if [ -n "$UPDATE_STUB_PID" ]; then kill "$UPDATE_STUB_PID" 2>/dev/null; wait "$UPDATE_STUB_PID" 2>/dev/null; fi
  # The updated Callvane was started by the installer, not by this script: found by its program.
  pids=$(updated_callvane)
  if [ -n "$pids" ]; then
    kill $pids 2>/dev/null
    n=0
    while [ -n "$(updated_callvane)" ] && [ $n -lt 50 ]; do n=$((n + 1)); sleep 0.1; done
  fi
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

# An update from 1.1.53 to 1.1.54, end to end: the maker signs a release with a minisign key
# (scripts/sign-release.sh), the update server (a second qrz-stub) names version 1.1.54, and the
# user, told of it, consents with --update. The installer waits for Callvane to end, replaces
# the program folder's files all or nothing, and starts Callvane again, which tidies up. (The
# release holds this build's programs under the version number the server names.)
echo
echo "An update from 1.1.53 to 1.1.54:"
kill "$CALLVANE_PID" 2>/dev/null && wait "$CALLVANE_PID" 2>/dev/null || true
CALLVANE_PID=
mkdir -p "$DEMO/release" "$DEMO/keys"
cp "$CALLVANE" "$UPDATER" "$DEMO/release/"
printf 'Callvane 1.1.54\n' >"$DEMO/release/RELEASE-NOTES.txt"
minisign -G -W -p "$DEMO/keys/publisher.pub" -s "$DEMO/keys/publisher.key" >/dev/null
"$SCRIPTS/sign-release.sh" "$DEMO/release" "$DEMO/keys/publisher.key" "$DEMO/files" 1.1.54
"$STUB" --update-version 1.1.54 --update-files "$DEMO/files" >"$DEMO/update-stub.out" 2>&1 &
UPDATE_STUB_PID=$!
i=0
until [ -s "$DEMO/update-stub.out" ]; do
  i=$((i + 1)); [ $i -gt 100 ] && { echo "demo: the update server did not start" >&2; exit 1; }
  sleep 0.05
done
UPDATE_PORT=$(head -n 1 "$DEMO/update-stub.out")
# The installed program: callvane in its own program folder, the publisher's key in its settings.
cp "$CALLVANE" "$DEMO/home/callvane"
KEY=$(sed -n 2p "$DEMO/keys/publisher.pub")
sed -i "s|^UpdateBase=.*|UpdateBase=http://127.0.0.1:$UPDATE_PORT\r\nUpdatePublisherKey=$KEY\r|" "$DEMO/home/Callvane.ini"
(cd "$DEMO/work" && exec "$DEMO/home/callvane" --headless --home "$DEMO/home") 2>"$DEMO/installed.err" &
CALLVANE_PID=$!
lookup ZZ9ZZZ
echo "The user runs: callvane --home DIR --update"
# To a file: the installer and the Callvane it starts write there too, after this command ended.
"$DEMO/home/callvane" --headless --home "$DEMO/home" --update 2>"$DEMO/update.err" || true
# The running copy closes for the installer; the installer starts the new one.
wait "$CALLVANE_PID" 2>/dev/null || true
CALLVANE_PID=
n=0
until [ -n "$(updated_callvane)" ] && grep -q '^Updating=False' "$DEMO/home/Callvane.ini" 2>/dev/null; do
  n=$((n + 1)); [ $n -gt 200 ] && { echo "demo: the updated Callvane did not start" >&2; exit 1; }
  sleep 0.1
done
echo "The updated Callvane answers:"
lookup ZZ8AB
# The progress line is rewritten in place on a terminal; here only its last state is shown.
tr '\r' '\n' <"$DEMO/update.err" | grep -v -e '^callvane: [0-9]*% *$' -e '^ *$' | sed "s|$DEMO|DEMO|g"
echo "Installed: $(cat "$DEMO/home/RELEASE-NOTES.txt"); left behind: $(cd "$DEMO/home" && ls -d Temp CallvaneUpdater.exe Update.journal Update.backup 2>/dev/null | tr '\n' ' ')(nothing else)"
