// One XML lookup end to end (callvane-lookup sends the call sign, Callvane asks qrz-stub over
// loopback, the record is printed) beside a bare loopback GET of the same reply. The ratio of
// the two, measured in the same run, is printed at the end.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>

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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
