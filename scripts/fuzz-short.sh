#!/usr/bin/env bash
# Builds the inflate, ZIP reader, page parser, XML reply and settings file fuzzers (clang,
# libFuzzer, address and undefined sanitizers) and runs each for a short while from a small
# seed corpus made on the spot.
#   FUZZ_SECONDS  seconds per fuzzer (default 30)
#   BUILD_DIR     build folder (default build/fuzz, the fuzz preset's)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/fuzz}
seconds=${FUZZ_SECONDS:-30}

cmake --preset fuzz -S "$root" -B "$build" >/dev/null
fuzzers=(InflateFuzzer ZipReaderFuzzer PageParserFuzzer XmlReplyFuzzer IniFileFuzzer)
ninja -C "$build" -j"${JOBS:-2}" "${fuzzers[@]}"

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
for fuzzer in "${fuzzers[@]}"; do mkdir -p "$corpus/$fuzzer"; done
# A call-data page seed: the parser's markers in the order a page has them.
printf '%s' '<!-- begin calldata --><span class="csgnl">ZZ9ZZZ</span><br><b>JOHN Q DOE</b><br>1 MAIN ST<br>ANYTOWN, CT 06000<br>USA<br><!-- end calldata -->' \
  >"$corpus/PageParserFuzzer/page"
# XML replies: a stored key or none, then the login reply, a NUL and the query reply.
session='<Session><Key>2331uf894c4bd29f3923f3bacf02c532d7bd9</Key><Count>123</Count><SubExp>Wed Jan 1 12:34:03 2099</SubExp><GMTime>Sun Aug 16 03:51:47 2026</GMTime></Session>'
callsign='<Callsign><call>ZZ9ZZZ</call><fname>JOHN Q</fname><name>DOE</name><addr1>1 MAIN ST</addr1><addr2>ANYTOWN</addr2><state>CT</state><zip>06000</zip><country>USA</country><class>E</class><grid>FN31</grid><lat>41.7</lat><lon>-72.7</lon><qslmgr>Message me</qslmgr><mqsl>1</mqsl><lotw>0</lotw><eqsl>1</eqsl></Callsign>'
head='<?xml version="1.0" ?><QRZDatabase version="1.34" xmlns="http://xmldata.qrz.com">'
printf '\0%s%s</QRZDatabase>\0%s%s%s</QRZDatabase>' "$head" "$session" "$head" "$callsign" "$session" \
  >"$corpus/XmlReplyFuzzer/login-and-query"
printf '\1%s<Session><Error>Session Timeout</Error><Message>Renew</Message></Session></QRZDatabase>' "$head" \
  >"$corpus/XmlReplyFuzzer/timeout"
printf '\1%s<Session><Key>a&amp;b&lt;c</Key></Session><Session><Error>Not found: ZZ9ZZZ</Error></Session></QRZDatabase>' "$head" \
  >"$corpus/XmlReplyFuzzer/not-found"
# A settings file as the program writes it.
printf '[Settings]\r\nDebug=False\r\nLookupType = "XML"\r\nXMLUserName=ZZ1USER\r\nKey=old\r\n\r\n[Config]\r\na=1\r\n' \
  >"$corpus/IniFileFuzzer/settings"

# Seeds: deflate streams at several levels (behind the fuzzer's 3-byte header), and small
# archives with stored, deflated, folder, empty and commented entries.
if command -v python3 >/dev/null; then
  python3 - "$corpus" <<'PY'
import io, os, sys, zipfile, zlib
corpus = sys.argv[1]
text = b"K1ABC 599 FN31 73 de QRZ lookup Logger32 " * 40 + bytes(range(256))
for level in (0, 1, 6, 9):
    for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FIXED):
        c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
        stream = c.compress(text) + c.flush()
        n = (len(text) + 3) // 4
        with open(os.path.join(corpus, "InflateFuzzer", f"l{level}s{strategy}"), "wb") as f:
            f.write(bytes([n & 255, n >> 8, 0]) + stream)
for comment in (b"", b"update"):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.comment = comment
        z.writestr("docs/", b"")
        z.writestr("docs/readme.txt", text, compress_type=zipfile.ZIP_DEFLATED)
        z.writestr("stored.bin", b"abc", compress_type=zipfile.ZIP_STORED)
        z.writestr("empty", b"")
    with open(os.path.join(corpus, "ZipReaderFuzzer", f"zip{len(comment)}"), "wb") as f:
        f.write(buf.getvalue())
PY
fi

status=0
for fuzzer in "${fuzzers[@]}"; do
  echo "== $fuzzer for ${seconds}s"
  log="$corpus/$fuzzer.log"
  if "$build/fuzz/$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 "$corpus/$fuzzer" >"$log" 2>&1; then
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units)' "$log" || true
  else
    tail -n 60 "$log"
    status=1
  fi
done
exit $status
