#!/usr/bin/env bash
# Builds the inflate, ZIP reader and page parser fuzzers (clang, libFuzzer, address and undefined
# sanitizers) and runs each for a short while from a small seed corpus made on the spot.
#   FUZZ_SECONDS  seconds per fuzzer (default 45)
#   BUILD_DIR     build folder (default build/fuzz, the fuzz preset's)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/fuzz}
seconds=${FUZZ_SECONDS:-45}

cmake --preset fuzz -S "$root" -B "$build" >/dev/null
fuzzers=(InflateFuzzer ZipReaderFuzzer PageParserFuzzer)
ninja -C "$build" -j"${JOBS:-2}" "${fuzzers[@]}"

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
for fuzzer in "${fuzzers[@]}"; do mkdir -p "$corpus/$fuzzer"; done
# A call-data page seed: the parser's markers in the order a page has them.
printf '%s' '<!-- begin calldata --><span class="csgnl">ZZ9ZZZ</span><br><b>JOHN Q DOE</b><br>1 MAIN ST<br>ANYTOWN, CT 06000<br>USA<br><!-- end calldata -->' \
  >"$corpus/PageParserFuzzer/page"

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
