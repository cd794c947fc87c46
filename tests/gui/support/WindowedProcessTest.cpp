/*
 * Runs the windowed program and its helpers as separate processes and watches them from outside.
 * Prepare starts the stub before the settings are written, Start launches the program on that home
 * folder, and Lookup and Stats then query the running pair. The process checks read Linux's /proc
 * and describe a single moment, so a test that waits for a change has to repeat them.
 */
#include "WindowedProcessTest.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>

#include "app/IniFile.h"
#include "app/Settings.h"

namespace callvane::test {

void WindowedProcessTest::SetUp() {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display: run under xvfb-run -a";
  ASSERT_TRUE(display.connected()) << "cannot open the display";
}

void WindowedProcessTest::Prepare(const std::string& type, bool with_password) {
  StartStub(STUB_BIN, {"--user", kUser, "--password", kPassword});
  PrepareHome();
  if (!with_password) {
    Settings settings(home);
    settings.WriteIniValue("LookupType", type);
    settings.WriteIniValue(type == "XML" ? "XMLUserName" : "HTTPUsername", kUser);
    return;
  }
  Configure(CALLVANE_BIN, type, kUser, kPassword);
}

void WindowedProcessTest::Start(const std::string& type, bool with_password) {
  Prepare(type, with_password);
  StartCallvane(CALLVANE_BIN, {"--home", home.string()});
}

std::string WindowedProcessTest::Lookup(const std::string& call) {
  std::string out, err;
  EXPECT_EQ(ProcessTest::Lookup(LOOKUP_BIN, call, &out, &err, "40"), 0) << err << callvane->err();
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string WindowedProcessTest::Stats() {
  std::string out;
  RunProgram("/usr/bin/curl", {"-s", base + "/stub/web/stats"}, &out);
  return out;
}

std::vector<std::string> ChildNames(pid_t parent) {
  std::vector<std::string> names;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return names;
  while (dirent* entry = readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...
    const auto open = line.find('('), close = line.rfind(')');
    // The entry "." leads to /proc/stat, whose first line has no parentheses, so it is skipped
    // here.
    if (open == std::string::npos || close == std::string::npos) continue;
    // A process name may itself hold spaces or parentheses, so the fields are taken after the last
    // one: "42 (a) b) S 7" leaves "S 7", and the parent is 7.
    const std::string rest = line.substr(close + 2);
    const pid_t ppid = std::atoi(rest.substr(rest.find(' ') + 1).c_str());
    if (ppid == parent) names.push_back(line.substr(open + 1, close - open - 1));
  }
  closedir(proc);
  return names;
}

// A prefix is compared because the kernel cuts the name in stat to 15 characters.
bool StartsBrowserEngine(pid_t pid) {
  for (const std::string& name : ChildNames(pid))
    if (name.rfind("QtWebEngine", 0) == 0) return true;
  return false;
}

bool MapsLibrary(pid_t pid, const std::string& name) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("/" + name + ".so") != std::string::npos) return true;
  return false;
}

}  // namespace callvane::test
