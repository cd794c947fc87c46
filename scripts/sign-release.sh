#!/bin/sh
# Makes what the update server serves for one release, from an installed program folder:
#   Callvane.zip          the folder's program files (no user's settings, log or update left-overs)
#   CallvaneUpdater.exe   the folder's callvane-updater (callvane-updater.exe in a Windows
#                         folder), under the name Callvane fetches it by
#   *.minisig             a minisign signature of each, made with the given secret key
#   Callvane.txt          the version, without a line break
# Put the four files and the two signatures under /files/ of the update server. Users set the
# matching public key as UpdatePublisherKey.
#
# Usage: scripts/sign-release.sh TREE SECRET_KEY OUT_DIR [VERSION]
#   TREE is a Linux program folder (callvane) or a Windows one (Callvane.exe, as the Windows
#   archive of scripts/release-win.sh unpacks). VERSION defaults to what TREE/callvane
#   --version says; a Windows folder needs it given (its programs do not run here).
set -eu

if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "usage: $0 TREE SECRET_KEY OUT_DIR [VERSION]" >&2
  exit 64
fi
TREE=$(cd "$1" && pwd) || { echo "sign-release: no folder $1" >&2; exit 66; }
KEY=$2
OUT=$3
for need in zip minisign; do
  command -v "$need" >/dev/null 2>&1 || { echo "sign-release: $need is not installed" >&2; exit 69; }
done
[ -r "$KEY" ] || { echo "sign-release: cannot read the secret key $KEY" >&2; exit 66; }
if [ -f "$TREE/Callvane.exe" ]; then
  updater=callvane-updater.exe
  [ $# -eq 4 ] || { echo "sign-release: give the VERSION of a Windows folder" >&2; exit 64; }
  VERSION=$4
else
  updater=callvane-updater
  [ -x "$TREE/callvane" ] || { echo "sign-release: $TREE/callvane is missing" >&2; exit 66; }
  VERSION=${4:-$("$TREE/callvane" --version | sed -n 's/^callvane //p')}
fi
[ -f "$TREE/$updater" ] || { echo "sign-release: $TREE/$updater is missing" >&2; exit 66; }
case $VERSION in
  ''|*[!0-9.]*) echo "sign-release: '$VERSION' is not a version (digits and dots)" >&2; exit 65 ;;
esac

mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
rm -f "$OUT/Callvane.zip" "$OUT/Callvane.zip.minisig" "$OUT/CallvaneUpdater.exe" \
  "$OUT/CallvaneUpdater.exe.minisig" "$OUT/Callvane.txt"

# The user's own files and what an update leaves behind never go into a release.
(cd "$TREE" && zip -q -r -X "$OUT/Callvane.zip" . \
  -x 'Callvane.ini' 'CallvaneExtended.ini' 'CallvaneDebugLog.txt' 'Update.cfg' 'Lookup.dat' \
     'Temp/*' 'Update.journal' 'Update.committed' 'Update.backup/*' '*.part' '*.cvnew' \
     'Callvane.zip' 'Callvane.zip.minisig' 'CallvaneUpdater.exe' 'CallvaneUpdater.exe.minisig' \
     '.callvane.lock' '*.html')
cp "$TREE/$updater" "$OUT/CallvaneUpdater.exe"
for file in Callvane.zip CallvaneUpdater.exe; do
  minisign -S -s "$KEY" -t "callvane $VERSION $file" -m "$OUT/$file" >/dev/null
done
printf '%s' "$VERSION" >"$OUT/Callvane.txt"
echo "sign-release: $OUT holds Callvane.txt ($VERSION), Callvane.zip, CallvaneUpdater.exe and their signatures"
