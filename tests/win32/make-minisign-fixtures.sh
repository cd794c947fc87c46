#!/bin/sh
# Key pairs and signatures for the signature tests of the Windows build, which runs no
# minisign: the content and the signed cases of tests/update/MinisignTest.cpp.
# Usage: make-minisign-fixtures.sh MINISIGN OUT_DIR
set -eu
minisign=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
cd "$out"
printf 'PK\003\004' >Callvane.zip
head -c 100000 /dev/zero | tr '\0' z >>Callvane.zip
printf 'end' >>Callvane.zip
for key in publisher stranger; do
  "$minisign" -G -W -p "$key.pub" -s "$key.key" >/dev/null
done
# KEY KIND TRUSTED: the signature of Callvane.zip, named as the test looks it up.
sign() {
  tag=$(printf '%s' "$3" | tr -c 'A-Za-z0-9' '_')
  if [ "$2" = Ed ]; then legacy=-l; else legacy=; fi
  "$minisign" -S $legacy -s "$1.key" -t "$3" -m Callvane.zip >/dev/null
  mv Callvane.zip.minisig "$1-$2-$tag.minisig"
}
for kind in Ed ED; do
  sign publisher $kind release
  sign stranger $kind release
done
sign publisher ED "timestamp:1 file:Callvane.zip"
rm -f publisher.key stranger.key
touch .made
