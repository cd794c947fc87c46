// Whole-archive extraction: cZip against Info-ZIP's unzip on the same ~50 MB archive (made by
// Info-ZIP's zip at level 6), wall-clock time, output folder removed between runs. Prints the
// ratio of our throughput to unzip's after the table. Needs zip and unzip on the PATH.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/posix/PosixMappedFile.h"
#include "update/cZip.h"

namespace {

namespace fs = std::filesystem;

struct Workspace {
  fs::path root;
  fs::path archive;
  double megabytes = 0;
};

void Write(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// About 50 MB in a shape like a program's update: a few large binaries, text, many small files.
const Workspace& Work() {
  static Workspace w = [] {
    Workspace ws;
    std::string pattern = (fs::temp_directory_path() / "callvane-extract-XXXXXX").string();
    ws.root = mkdtemp(pattern.data());
    ws.archive = ws.root / "bench.zip";
    std::mt19937 rng(32);
    const char* words[] = {"call ",    "sign ",   "lookup ", "QRZ ",   "Logger32 ", "grid ",
                           "FN31pr ",  "73\n",    "de ",     "K1ABC ", "county ",   "<qsl>",
                           "</qsl>\n", "bureau ", "IOTA ",   "EU-005 "};
    std::size_t total = 0;
    auto text = [&](std::size_t n) {
      std::string s;
      while (s.size() < n) s += words[rng() % std::size(words)];
      s.resize(n);
      return s;
    };
    auto binary = [&](std::size_t n) {
      // Machine-code-like: small repeated fragments with random operands.
      std::string s;
      std::string frag[32];
      for (auto& f : frag) {
        for (int i = 0; i < 12; ++i) f += static_cast<char>(rng() % 64);
      }
      while (s.size() < n) {
        s += frag[rng() % 32];
        s += static_cast<char>(rng());
        s += static_cast<char>(rng());
      }
      s.resize(n);
      return s;
    };
    for (int i = 0; i < 3; ++i) {
      Write(ws.root / "src" / ("bin/module" + std::to_string(i) + ".dll"), binary(8 << 20));
      total += 8 << 20;
    }
    for (int i = 0; i < 6; ++i) {
      Write(ws.root / "src" / ("docs/manual" + std::to_string(i) + ".txt"), text(3 << 20));
      total += 3 << 20;
    }
    for (int i = 0; i < 800; ++i) {
      const std::size_t n = 1000 + rng() % 12000;
      Write(ws.root / "src" / ("data/d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".xml"),
            text(n));
      total += n;
    }
    ws.megabytes = static_cast<double>(total) / 1e6;
    const std::string cmd =
        "cd '" + (ws.root / "src").string() + "' && zip -q -r -6 '" + ws.archive.string() + "' .";
    if (std::system(cmd.c_str()) != 0) ws.archive.clear();
    return ws;
  }();
  return w;
}

void Clean(const fs::path& out) {
  std::error_code ec;
  fs::remove_all(out, ec);
}

void OursExtract(benchmark::State& state) {
  const Workspace& w = Work();
  if (w.archive.empty()) return state.SkipWithError("zip failed or missing");
  const fs::path out = w.root / "ours";
  callvane::PosixMappedFile files;
  for (auto _ : state) {
    state.PauseTiming();
    Clean(out);
    state.ResumeTiming();
    callvane::cZip zip(files);
    bool failed = false;
    zip.Error = [&](std::int32_t, const std::string&) { failed = true; };
    if (!zip.Init(w.archive.string()) || !zip.Unzip(out.string()) || failed)
      state.SkipWithError("cZip failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.megabytes * 1e6));
}

void UnzipExtract(benchmark::State& state) {
  const Workspace& w = Work();
  if (w.archive.empty()) return state.SkipWithError("zip failed or missing");
  const fs::path out = w.root / "unzip";
  const std::string cmd = "unzip -q -o '" + w.archive.string() + "' -d '" + out.string() + "'";
  for (auto _ : state) {
    state.PauseTiming();
    Clean(out);
    state.ResumeTiming();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("unzip failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.megabytes * 1e6));
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Single runs, or the median when repeated.
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration) seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        seconds_[run.run_name.str()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    double ours = 0, unzip = 0;
    for (const auto& [name, t] : seconds_) {
      if (name.rfind("extract/cZip", 0) == 0) ours = t;
      if (name.rfind("extract/unzip", 0) == 0) unzip = t;
    }
    if (ours > 0 && unzip > 0) {
      std::printf("\narchive %.1f MB: cZip %.1f MB/s, unzip %.1f MB/s, cZip/unzip %.2f\n", Work().megabytes,
                  Work().megabytes / ours * 1e3, Work().megabytes / unzip * 1e3, unzip / ours);
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("extract/cZip", OursExtract)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("extract/unzip", UnzipExtract)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  Clean(Work().root);
  return 0;
}
