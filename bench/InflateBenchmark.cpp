// Inflate throughput of our decoder against zlib on the same streams, measured in one run.
// Prints, after the usual table, the ratio of our throughput to zlib's for each data set
// (above 1.0: we are faster).

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "update/InflateDecoder.h"
#include "update/ZipTestSupport.h"

namespace {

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

struct DataSet {
  Bytes plain;
  Bytes stream;
};

const DataSet& Data(const std::string& name) {
  static std::map<std::string, DataSet> sets;
  auto it = sets.find(name);
  if (it != sets.end()) return it->second;
  DataSet d;
  if (name == "text6") d.plain = TextLike(kDataSize), d.stream = RawDeflate(d.plain, 6);
  if (name == "text9") d.plain = TextLike(kDataSize), d.stream = RawDeflate(d.plain, 9);
  if (name == "stored") d.plain = TextLike(kDataSize), d.stream = RawDeflate(d.plain, 0);
  if (name == "repetitive") d.plain = Repetitive(kDataSize), d.stream = RawDeflate(d.plain, 6);
  return sets.emplace(name, std::move(d)).first->second;
}

void Ours(benchmark::State& state, const std::string& name) {
  const DataSet& d = Data(name);
  Bytes out(d.plain.size());
  callvane::InflateDecoder decoder;
  for (auto _ : state) {
    const auto r = decoder.decode(d.stream, out, false);
    if (!r.ok() || r.written != d.plain.size()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  if (out != d.plain) state.SkipWithError("wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.plain.size()));
}

void Zlib(benchmark::State& state, const std::string& name) {
  const DataSet& d = Data(name);
  Bytes out(d.plain.size());
  z_stream s{};
  inflateInit2(&s, -15);
  for (auto _ : state) {
    inflateReset(&s);
    s.next_in = const_cast<Bytef*>(d.stream.data());
    s.avail_in = static_cast<uInt>(d.stream.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    if (inflate(&s, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib failed");
    benchmark::DoNotOptimize(out.data());
  }
  inflateEnd(&s);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.plain.size()));
}

// Keeps the per-run times so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Single runs, or the median when repeated.
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration) seconds_[run.benchmark_name()] = run.GetAdjustedCPUTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        seconds_[run.run_name.str()] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-12s %12s %12s %10s\n", "data", "ours MB/s", "zlib MB/s", "ours/zlib");
    for (const char* name : {"text6", "text9", "stored", "repetitive"}) {
      const auto ours = seconds_.find(std::string("inflate/ours/") + name);
      const auto zlib = seconds_.find(std::string("inflate/zlib/") + name);
      if (ours == seconds_.end() || zlib == seconds_.end()) continue;
      const double mb = static_cast<double>(Data(name).plain.size()) / 1e6;
      // CPU times per iteration, in milliseconds: the machine may be shared.
      std::printf("%-12s %12.1f %12.1f %10.2f\n", name, mb / ours->second * 1e3, mb / zlib->second * 1e3,
                  zlib->second / ours->second);
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const char* name : {"text6", "text9", "stored", "repetitive"}) {
    benchmark::RegisterBenchmark((std::string("inflate/ours/") + name).c_str(), Ours, std::string(name))
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("inflate/zlib/") + name).c_str(), Zlib, std::string(name))
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
