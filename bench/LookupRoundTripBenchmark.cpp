// One XML lookup end to end beside a loopback GET of the same reply from the same stub, in one run:
// - the Google Benchmark part times callvane-lookup (a process started per lookup, record printed)
//   against a fresh GET;
// - the persistent-client part is a long-running logger (LoggerPeer) that keeps its window and
//   sends --lookups=N requests (default 500), each timed from its first datagram to the
//   "Logger32 1" notice, interleaved with a fresh GET (new connection) and a keep-alive GET; it
//   prints p50 and p99 of each and the ratios of the lookup to both GETs.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoggerPeer.h"
#include "app/IniFile.h"
#include "app/Settings.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace {

using callvane::test::RunProgram;
using callvane::test::Subprocess;
using callvane::test::TempDir;
using namespace std::chrono_literals;

constexpr const char* kCall = "ZZ9ZZZ";

// qrz-stub and a configured callvane --headless for the whole run.
class Rig {
 public:
  Rig() {
    ::chmod(runtime_.path().c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    std::filesystem::create_directories(home_);
    std::filesystem::create_directories(work_);
    stub_ = std::make_unique<Subprocess>(STUB_BIN,
                                         std::vector<std::string>{"--user", "bench", "--password", "pw"});
    while (stub_->out().find('\n') == std::string::npos) std::this_thread::sleep_for(5ms);
    port_ = std::stoi(stub_->out());
    const std::string base = "http://127.0.0.1:" + std::to_string(port_);

    callvane::Settings settings(home_);
    settings.CheckforInIfile();
    callvane::WriteIniFile(settings.iniPath(), "Config", "XMLLoginBase", base);
    callvane::WriteIniFile(settings.iniPath(), "Config", "XMLBase", base);
    callvane::WriteIniFile(settings.iniPath(), "Config", "UpdateBase", base);
    RunProgram("/bin/sh", {"-c", "echo pw | " CALLVANE_BIN " --home '" + home_.string() +
                                     "' --configure --type XML --user bench"});
    callvane_ = std::make_unique<Subprocess>(
        CALLVANE_BIN, std::vector<std::string>{"--headless", "--home", home_.string()}, work_.string());
    // The first lookup logs in; every measured one after it is a plain query.
    for (int i = 0; i < 200 && Lookup().empty(); ++i) std::this_thread::sleep_for(20ms);

    httplib::Client client("127.0.0.1", port_);
    client.set_url_encode(false);  // the service's ';' separators as they are
    const std::string login = client.Get("/xml/current/?username=bench;password=pw;agent=bench")->body;
    const auto from = login.find("<Key>") + 5;
    query_ = "/xml/current/?s=" + login.substr(from, login.find("</Key>") - from) + ";callsign=" + kCall;
  }
  ~Rig() {
    callvane_->signal(SIGTERM);
    callvane_->wait();
    stub_->signal(SIGTERM);
    stub_->wait();
  }

  std::string Lookup() {
    std::string out;
    RunProgram(LOOKUP_BIN, {kCall, "--timeout", "10", "--dir", work_.string()}, &out);
    return out;
  }
  int port() const { return port_; }
  const std::string& query() const { return query_; }
  std::filesystem::path linkFolder() const { return runtime_.path() / "callvane"; }
  std::filesystem::path record() const { return work_ / "Lookup.dat"; }

 private:
  TempDir runtime_, config_, base_;
  std::filesystem::path home_ = base_ / "home";
  std::filesystem::path work_ = base_ / "work";
  std::unique_ptr<Subprocess> stub_, callvane_;
  int port_ = 0;
  std::string query_;
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

void BM_BareLoopbackGet(benchmark::State& state) {
  Rig& rig = TheRig();
  for (auto _ : state) {
    httplib::Client client("127.0.0.1", rig.port());  // a new connection, as each lookup makes
    client.set_url_encode(false);
    auto res = client.Get(rig.query());
    if (!res || res->body.find("<call>") == std::string::npos) state.SkipWithError("no reply");
    benchmark::DoNotOptimize(res);
  }
}
BENCHMARK(BM_BareLoopbackGet)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LookupRoundTrip(benchmark::State& state) {
  Rig& rig = TheRig();
  for (auto _ : state) {
    const std::string record = rig.Lookup();
    if (record.rfind(kCall, 0) != 0) state.SkipWithError("no record");
  }
}
BENCHMARK(BM_LookupRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the usual table, then the round trip as a multiple of the bare GET.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        per_iteration_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double bare = per_iteration_["BM_BareLoopbackGet/real_time"];
    const double lookup = per_iteration_["BM_LookupRoundTrip/real_time"];
    if (bare > 0 && lookup > 0)
      std::cout << "lookup round trip / bare loopback GET = " << lookup / bare << " (" << lookup << " ms vs "
                << bare << " ms)\n";
  }

 private:
  std::map<std::string, double> per_iteration_;
};

using Millis = std::chrono::duration<double, std::milli>;

struct Spread {
  double p50 = 0, p99 = 0;
};

// Nearest-rank percentiles of the samples.
Spread SpreadOf(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const auto rank = [&](double p) {
    const auto i = static_cast<std::size_t>(p * static_cast<double>(samples.size()) + 0.999999);
    return samples[std::clamp<std::size_t>(i, 1, samples.size()) - 1];
  };
  return {rank(0.50), rank(0.99)};
}

bool GotReply(const httplib::Result& res) {
  return res && res->body.find("<call>") != std::string::npos;
}

// The long-running logger against both GETs, interleaved so that the machine's load falls on all
// three alike. False when a lookup or GET failed.
bool RunPersistentClient(Rig& rig, int lookups) {
  callvane::bench::LoggerPeer peer(rig.linkFolder());
  httplib::Client keep_alive("127.0.0.1", rig.port());
  keep_alive.set_keep_alive(true);
  keep_alive.set_tcp_nodelay(true);  // as libcurl does
  keep_alive.set_url_encode(false);
  const auto fresh_get = [&] {
    httplib::Client client("127.0.0.1", rig.port());
    client.set_tcp_nodelay(true);
    client.set_url_encode(false);
    return GotReply(client.Get(rig.query()));
  };
  std::vector<double> lookup_ms, fresh_ms, keep_ms;
  constexpr int kWarmUp = 20;
  for (int i = -kWarmUp; i < lookups; ++i) {
    // Lookup.dat stays in place between lookups, as a logger leaves it; each answer replaces it.
    struct stat before {};
    const bool had_record = ::stat(rig.record().c_str(), &before) == 0;
    const auto t = peer.Lookup(kCall, 10s);
    if (t.count() == 0) {
      std::cerr << "lookup " << i << ": no notice within 10 s\n";
      return false;
    }
    // Checked after the clock stopped: the notice must mean a new record is there.
    struct stat after {};
    if (::stat(rig.record().c_str(), &after) != 0 || (had_record && after.st_ino == before.st_ino) ||
        callvane::test::ReadFile(rig.record()).rfind(std::string(kCall) + "|", 0) != 0) {
      std::cerr << "lookup " << i << ": Lookup.dat holds no new record of " << kCall << "\n";
      return false;
    }
    auto start = std::chrono::steady_clock::now();
    if (!fresh_get()) return false;
    const Millis fresh = std::chrono::steady_clock::now() - start;
    start = std::chrono::steady_clock::now();
    if (!GotReply(keep_alive.Get(rig.query()))) return false;
    const Millis keep = std::chrono::steady_clock::now() - start;
    if (i < 0) continue;
    lookup_ms.push_back(Millis(t).count());
    fresh_ms.push_back(fresh.count());
    keep_ms.push_back(keep.count());
  }
  const Spread lookup = SpreadOf(lookup_ms), fresh = SpreadOf(fresh_ms), keep = SpreadOf(keep_ms);
  std::printf("\nPersistent client, %d lookups (ms)          p50       p99\n", lookups);
  std::printf("  lookup, first datagram to notice  %9.3f %9.3f\n", lookup.p50, lookup.p99);
  std::printf("  fresh GET (new connection)        %9.3f %9.3f\n", fresh.p50, fresh.p99);
  std::printf("  keep-alive GET                    %9.3f %9.3f\n", keep.p50, keep.p99);
  std::printf("  lookup / fresh GET                %9.2f %9.2f\n", lookup.p50 / fresh.p50,
              lookup.p99 / fresh.p99);
  std::printf("  lookup / keep-alive GET           %9.2f %9.2f\n", lookup.p50 / keep.p50,
              lookup.p99 / keep.p99);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // --lookups=N (0 leaves the persistent-client part out); the rest is Google Benchmark's.
  int lookups = 500;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--lookups=", 10) == 0)
      lookups = std::atoi(argv[i] + 10);
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 64;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (lookups > 0 && !RunPersistentClient(TheRig(), lookups)) return 1;
  return 0;
}
