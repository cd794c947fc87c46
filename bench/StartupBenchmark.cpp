// Start-up of the windowed program's XML face to ready (its window shown on the display and its
// link window up for Logger32) against a Qt Widgets program that only shows an empty window,
// measured in the same run, interleaved; and the resident memory of each once ready. Run under
// a display: xvfb-run -a build/ci/bench/startup_benchmark [runs].
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "XWindows.h"
#include "app/Settings.h"
#include "platform/headless/HeadlessEventLoop.h"
#include "platform/posix/PosixWindowSystem.h"
#include "platform/posix/RuntimeDir.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace {

using namespace callvane;
using namespace callvane::test;
using Clock = std::chrono::steady_clock;

struct Sample {
  double ms = 0;
  long rss_kb = 0;
};

long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

bool Viewable(XDisplay& display, const std::string& name) {
  const auto w = display.find(name);
  return w && w->viewable;
}

// Starts the program and waits until ready() holds; the time taken and the memory after a
// short settle (what the process keeps, not a passing peak).
template <typename Ready>
Sample Measure(const std::string& program, const std::vector<std::string>& args, Ready ready) {
  Sample s;
  const auto start = Clock::now();
  Subprocess child(program, args);
  while (!ready()) {
    if (!child.running() || Clock::now() - start > std::chrono::seconds(60)) {
      std::fprintf(stderr, "%s did not get ready (status %d): %s\n", program.c_str(), child.wait(100),
                   child.err().c_str());
      std::exit(2);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  s.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  s.rss_kb = ResidentKb(child.pid());
  child.signal(SIGTERM);
  child.wait();
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "startup_benchmark: needs a display (run it under xvfb-run -a)\n");
    return 2;
  }
  XDisplay display;
  if (!display.connected()) {
    std::fprintf(stderr, "startup_benchmark: cannot open the display\n");
    return 2;
  }
  TempDir runtime, config, home;
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  // An XML program folder whose update check stays on loopback (nothing answers there).
  Settings settings(home.path());
  settings.CheckforInIfile();
  settings.WriteIniValue("LookupType", "XML");
  settings.WriteIniValue("XMLUserName", "demo");
  HeadlessEventLoop loop;
  PosixWindowSystem link(loop, UserRuntimeDir().value_or(runtime.path()));

  std::vector<double> ours, baseline;
  std::vector<double> ours_rss, baseline_rss;
  for (int i = 0; i < runs; ++i) {
    const Sample b = Measure(EMPTY_BIN, {}, [&] { return Viewable(display, "EmptyQtWindow"); });
    const Sample o = Measure(CALLVANE_BIN, {"--home", home.path().string()}, [&] {
      return Viewable(display, "InternetCallsignLookup") && link.findWindow("InternetCallsignLookup") != 0;
    });
    baseline.push_back(b.ms);
    ours.push_back(o.ms);
    baseline_rss.push_back(static_cast<double>(b.rss_kb));
    ours_rss.push_back(static_cast<double>(o.rss_kb));
    std::printf("run %d: empty Qt window %.0f ms %.1f MB, callvane XML face %.0f ms %.1f MB\n", i + 1, b.ms,
                b.rss_kb / 1024.0, o.ms, o.rss_kb / 1024.0);
  }
  const double ratio = Median(ours) / Median(baseline);
  const double rss_mb = Median(ours_rss) / 1024.0;
  std::printf(
      "median start-up to ready: callvane XML face %.0f ms, empty Qt window %.0f ms, ratio %.2f "
      "(target <= 1.50) %s\n",
      Median(ours), Median(baseline), ratio, ratio <= 1.5 ? "met" : "MISSED");
  std::printf(
      "median resident memory once ready: callvane XML face %.1f MB (target <= 60) %s, empty Qt "
      "window %.1f MB\n",
      rss_mb, rss_mb <= 60 ? "met" : "MISSED", Median(baseline_rss) / 1024.0);
  return 0;
}
