// Inflate speed of our decoder against zlib and libdeflate on the same streams, in one run.
//
// Data (8 MB each unless said): text compressed by zlib at levels 6 and 9; binaries (this
// program's own executable); random bytes (already compressed; zlib stores them); bytes of
// nearly full entropy that zlib still Huffman-codes (like a JPEG deflated by zip: literals,
// few matches); repetitive data (long matches at short distances); and, when 7z is
// installed, text and binaries compressed by 7-Zip as Deflate and as Deflate64. zlib and
// libdeflate cannot decode Deflate64: its rows compare against them decoding 7-Zip's
// Deflate stream of the same data.
//
// After Google Benchmark's table it prints MB/s and the time ratios ours/zlib and
// ours/libdeflate (at or below 1.0: as fast or faster), from the medians of the repetitions.
// Without arguments it runs 9 repetitions in random interleaved order.

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "update/Crc32.h"
#include "update/InflateDecoder.h"
#include "update/ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;
using callvane::test::Bytes;
using callvane::test::RawDeflate;

constexpr std::size_t kDataSize = 8 << 20;

// Text with a Zipf-like word distribution, lines and some markup, like logs and manuals.
Bytes TextLike(std::size_t n) {
  std::mt19937 rng(1951);
  std::vector<std::string> words;
  const char* letters = "etaoinshrdlcumwfgypbvkjxqz";
  for (int i = 0; i < 4000; ++i) {
    std::string w;
    const int len = 1 + static_cast<int>(rng() % 9);
    for (int k = 0; k < len; ++k)
      w += letters[std::min<unsigned>(25, std::geometric_distribution<>(0.18)(rng))];
    words.push_back(w);
  }
  std::vector<double> weights;
  for (int i = 0; i < 4000; ++i) weights.push_back(1.0 / (i + 1));
  std::discrete_distribution<int> pick(weights.begin(), weights.end());
  Bytes b;
  b.reserve(n + 64);
  int column = 0;
  while (b.size() < n) {
    std::string w = words[static_cast<std::size_t>(pick(rng))];
    if (rng() % 20 == 0) w[0] = static_cast<char>(w[0] - 32);
    if (rng() % 50 == 0) w = "<b>" + w + "</b>";
    if (rng() % 15 == 0) w += rng() % 2 ? "," : ".";
    b.insert(b.end(), w.begin(), w.end());
    column += static_cast<int>(w.size()) + 1;
    b.push_back(column > 72 ? '\n' : ' ');
    if (column > 72) column = 0;
  }
  b.resize(n);
  return b;
}

// Few distinct bytes in long runs and short cycles: matches dominate.
Bytes Repetitive(std::size_t n) {
  std::mt19937 rng(7);
  Bytes b;
  b.reserve(n + 1024);
  const std::string cycle = "K1ABC 599 FN31 ";
  while (b.size() < n) {
    if (rng() % 2) {
      b.insert(b.end(), 1 + rng() % 600, static_cast<std::uint8_t>('0' + rng() % 4));
    } else {
      for (unsigned k = 0, times = 1 + rng() % 40; k < times; ++k)
        b.insert(b.end(), cycle.begin(), cycle.end());
    }
  }
  b.resize(n);
  return b;
}

Bytes Random(std::size_t n) {
  std::mt19937_64 rng(42);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// Random bytes with a few favoured values, as in compressed images: about 7.6 bits a byte.
Bytes NearlyRandom(std::size_t n) {
  std::mt19937_64 rng(43);
  Bytes b(n);
  for (auto& x : b) {
    const auto r = rng();
    x = (r & 15) == 0 ? static_cast<std::uint8_t>((r >> 8) & 1 ? 0xFF : 0)
                      : static_cast<std::uint8_t>(r >> 16);
  }
  return b;
}

Bytes OwnExecutable() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() > 2 * kDataSize) b.resize(2 * kDataSize);
  return b;
}

// The data of the first entry of a ZIP archive, found through the central directory.
std::optional<Bytes> FirstEntryData(const Bytes& zip) {
  const auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(zip[at] | (zip[at + 1] << 8)); };
  const auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
  if (zip.size() < 22) return std::nullopt;
  for (std::size_t end = zip.size() - 22 + 1; end-- > 0;) {
    if (u32(end) != 0x06054B50) continue;
    const std::size_t central = u32(end + 16);
    if (central + 46 > zip.size() || u32(central) != 0x02014B50) return std::nullopt;
    const std::size_t compressed = u32(central + 20);
    const std::size_t local = u32(central + 42);
    if (local + 30 > zip.size()) return std::nullopt;
    const std::size_t data = local + 30 + u16(local + 26) + u16(local + 28);
    if (data + compressed > zip.size()) return std::nullopt;
    return Bytes(zip.begin() + static_cast<std::ptrdiff_t>(data),
                 zip.begin() + static_cast<std::ptrdiff_t>(data + compressed));
  }
  return std::nullopt;
}

// `plain` compressed by 7-Zip's ZIP writer with the given method; nothing without 7z.
std::optional<Bytes> SevenZip(const Bytes& plain, const std::string& method) {
  std::string pattern = (fs::temp_directory_path() / "inflate-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  const fs::path dir = pattern;
  {
    std::ofstream out(dir / "data", std::ios::binary);
    out.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
  }
  const std::string command =
      "cd '" + dir.string() + "' && 7z a -tzip -mm=" + method + " -mx=5 a.zip data >/dev/null 2>&1";
  std::optional<Bytes> entry;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(dir / "a.zip", std::ios::binary);
    entry = FirstEntryData(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return entry;
}

// One stream, or many (small files), each decoded into its own part of one output buffer.
struct Stream {
  std::size_t at = 0;    // where its output starts in `plain`
  std::size_t size = 0;  // its output size
  Bytes ours;            // what we decode
  Bytes peers;           // what zlib and libdeflate decode: the same, or for Deflate64 Deflate
};

struct DataSet {
  std::string name;
  Bytes plain;
  bool deflate64 = false;
  std::vector<Stream> streams;
};

DataSet OneStream(std::string name, const Bytes& plain, Bytes stream, bool deflate64 = false,
                  Bytes peers = {}) {
  DataSet d{std::move(name), plain, deflate64, {}};
  if (peers.empty()) peers = stream;
  d.streams.push_back({0, plain.size(), std::move(stream), std::move(peers)});
  return d;
}

// Files of 1-10 KB, as an update or source archive holds many of: the cost of starting a
// stream and building its tables counts here.
DataSet SmallFiles(const Bytes& text, const Bytes& binary) {
  std::mt19937 rng(10);
  DataSet d{"small-files", {}, false, {}};
  std::size_t from = 0;
  while (d.plain.size() < (2u << 20)) {
    const Bytes& source = d.streams.size() % 4 == 3 ? binary : text;
    const std::size_t size = 1024 + rng() % 9216;
    from = (from + 7919 * size) % (source.size() - size);
    const Bytes file(source.begin() + static_cast<std::ptrdiff_t>(from),
                     source.begin() + static_cast<std::ptrdiff_t>(from + size));
    Bytes stream = RawDeflate(file, 6);
    d.streams.push_back({d.plain.size(), size, stream, stream});
    d.plain.insert(d.plain.end(), file.begin(), file.end());
  }
  return d;
}

const Bytes& Text() {
  static const Bytes text = TextLike(kDataSize);
  return text;
}

const Bytes& Binary() {
  static const Bytes binary = OwnExecutable();
  return binary;
}

bool HaveSevenZip() {
  static const bool have = std::system("command -v 7z >/dev/null 2>&1") == 0;
  return have;
}

// The data sets by name, each made when first used (a filtered run makes only its own).
const std::vector<std::string>& DataSetNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = {"text6",      "text9",      "binary",     "random",
                                  "compressed", "repetitive", "small-files"};
    if (HaveSevenZip()) n.insert(n.end(), {"text-7z", "text-7z64", "binary-7z", "binary-7z64"});
    return n;
  }();
  return names;
}

DataSet MakeDataSet(const std::string& name) {
  if (name == "text6") return OneStream(name, Text(), RawDeflate(Text(), 6));
  if (name == "text9") return OneStream(name, Text(), RawDeflate(Text(), 9));
  if (name == "binary") return OneStream(name, Binary(), RawDeflate(Binary(), 6));
  if (name == "random") {
    const Bytes random = Random(kDataSize);
    return OneStream(name, random, RawDeflate(random, 6));
  }
  if (name == "compressed") {
    const Bytes nearly = NearlyRandom(kDataSize);
    return OneStream(name, nearly, RawDeflate(nearly, 6));
  }
  if (name == "repetitive") {
    const Bytes repetitive = Repetitive(kDataSize);
    return OneStream(name, repetitive, RawDeflate(repetitive, 6));
  }
  if (name == "small-files") return SmallFiles(Text(), Binary());
  const Bytes& plain = name.starts_with("text") ? Text() : Binary();
  const auto deflate = SevenZip(plain, "Deflate");
  if (!deflate) return OneStream(name, {}, {});
  if (!name.ends_with("64")) return OneStream(name, plain, *deflate);
  const auto deflate64 = SevenZip(plain, "Deflate64");
  if (!deflate64) return OneStream(name, {}, {});
  return OneStream(name, plain, *deflate64, true, *deflate);
}

const DataSet* FindDataSet(const std::string& name, bool make) {
  static std::map<std::string, DataSet> made;
  auto it = made.find(name);
  if (it == made.end() && make) it = made.emplace(name, MakeDataSet(name)).first;
  return it == made.end() ? nullptr : &it->second;
}

void Ours(benchmark::State& state, const std::string& name) {
  const DataSet* d = FindDataSet(name, true);
  Bytes out(d->plain.size());
  callvane::InflateDecoder decoder;
  for (auto _ : state) {
    for (const auto& s : d->streams) {
      const auto r = decoder.decode(s.ours, std::span(out).subspan(s.at, s.size), d->deflate64);
      if (!r.ok() || r.written != s.size) state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (out != d->plain) state.SkipWithError("wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d->plain.size()));
}

void Zlib(benchmark::State& state, const std::string& name) {
  const DataSet* d = FindDataSet(name, true);
  Bytes out(d->plain.size());
  z_stream z{};
  inflateInit2(&z, -15);
  for (auto _ : state) {
    for (const auto& s : d->streams) {
      inflateReset(&z);
      z.next_in = const_cast<Bytef*>(s.peers.data());
      z.avail_in = static_cast<uInt>(s.peers.size());
      z.next_out = out.data() + s.at;
      z.avail_out = static_cast<uInt>(s.size);
      if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib failed");
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  inflateEnd(&z);
  if (out != d->plain) state.SkipWithError("wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d->plain.size()));
}

void Libdeflate(benchmark::State& state, const std::string& name) {
  const DataSet* d = FindDataSet(name, true);
  Bytes out(d->plain.size());
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    for (const auto& s : d->streams) {
      std::size_t written = 0;
      if (libdeflate_deflate_decompress(decompressor, s.peers.data(), s.peers.size(), out.data() + s.at,
                                        s.size, &written) != LIBDEFLATE_SUCCESS ||
          written != s.size) {
        state.SkipWithError("libdeflate failed");
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  libdeflate_free_decompressor(decompressor);
  if (out != d->plain) state.SkipWithError("wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d->plain.size()));
}

// CRC-32 of the text, which extraction computes over every file.
const Bytes& CrcData() {
  static const Bytes data = TextLike(kDataSize);
  return data;
}

void CrcOurs(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(callvane::Crc32(CrcData()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * CrcData().size()));
}

void CrcZlib(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32(0, CrcData().data(), static_cast<uInt>(CrcData().size())));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * CrcData().size()));
}

void CrcLibdeflate(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(libdeflate_crc32(0, CrcData().data(), CrcData().size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * CrcData().size()));
}

// Keeps the per-iteration CPU times (the medians when repeated) for the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration && run.repetitions <= 1) {
        seconds_[run.benchmark_name()] = run.GetAdjustedCPUTime();
      }
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        seconds_[run.run_name.str()] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-14s %9s %9s %11s %10s %16s\n", "data", "ours MB/s", "zlib MB/s", "libdef MB/s",
                "ours/zlib", "ours/libdeflate");
    struct Row {
      std::string label;
      std::string prefix;  // the benchmark's name is prefix + peer + suffix
      std::string suffix;
      std::size_t bytes;
    };
    std::vector<Row> rows;
    for (const auto& name : DataSetNames()) {
      if (const DataSet* d = FindDataSet(name, false))
        rows.push_back({name, "inflate/", "/" + name, d->plain.size()});
    }
    rows.push_back({"crc32", "crc32/", "", CrcData().size()});
    for (const auto& [label, prefix, suffix, bytes] : rows) {
      const auto ours = seconds_.find(prefix + "ours" + suffix);
      const auto zlib = seconds_.find(prefix + "zlib" + suffix);
      const auto libdeflate = seconds_.find(prefix + "libdeflate" + suffix);
      if (ours == seconds_.end()) continue;
      const double mb = static_cast<double>(bytes) / 1e6;
      // CPU times (the machine may be shared); time ratios: at or below 1.0 we are as fast or faster.
      const auto speed = [&](auto it) { return it == seconds_.end() ? 0.0 : mb / it->second * 1e3; };
      const auto ratio = [&](auto it) { return it == seconds_.end() ? 0.0 : ours->second / it->second; };
      std::printf("%-14s %9.0f %9.0f %11.0f %10.2f %16.2f\n", label.c_str(), speed(ours), speed(zlib),
                  speed(libdeflate), ratio(zlib), ratio(libdeflate));
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const auto& name : DataSetNames()) {
    benchmark::RegisterBenchmark(("inflate/ours/" + name).c_str(), Ours, name)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("inflate/zlib/" + name).c_str(), Zlib, name)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("inflate/libdeflate/" + name).c_str(), Libdeflate, name)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("crc32/ours", CrcOurs)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("crc32/zlib", CrcZlib)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("crc32/libdeflate", CrcLibdeflate)->Unit(benchmark::kMillisecond);
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=9";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  if (argc == 1) args.insert(args.end(), {repetitions.data(), interleave.data(), aggregates.data()});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
