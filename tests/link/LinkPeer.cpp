// A Callvane for end-to-end tests of the link: the real shell, hook, record and window
// messages, with an XML lookup that answers from a fixed table instead of the service.
//   link_e2e_peer HOME
// The call sign "SLOW" keeps the lookup running, pumping events as a message box does, from
// the moment it writes the file "busy" in the current directory until the file "release" appears.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <thread>

#include "app/Application.h"
#include "link/LookupHook.h"
#include "link/ResultRecord.h"
#include "platform/headless/HeadlessEventLoop.h"
#include "platform/headless/HeadlessFormView.h"
#include "platform/posix/PosixWindowSystem.h"
#include "platform/posix/RuntimeDir.h"
#include "support/TestPlatform.h"

int main(int argc, char** argv) {
  using namespace callvane;
  using namespace std::chrono_literals;
  if (argc != 2) return 64;
  const auto folder = UserRuntimeDir();
  if (!folder) return 65;

  HeadlessEventLoop loop;
  test::FakeClock clock;
  test::FakeDialogs dialogs;
  test::FakeShell shell;
  test::FakeDataProtector protector;
  test::FakeRegistry registry;
  PosixWindowSystem windows(loop, *folder);
  std::set<std::string> holders;
  test::FakeInstanceLock instance(holders);
  test::NullXmlParser xml;
  test::FakeInternetTransfer inet;
  test::FakeWebBrowser browser(loop);
  Platform platform{loop, clock, dialogs, shell, protector, registry, windows, instance, xml, inet, browser};
  HeadlessFormView<MainControl> view;
  Application app(platform, argv[1], view);
  windows.onDropped = [&](const std::string& reason, std::uint64_t dropped) {
    if (app.log.Debug)
      app.log.DebugWrite("WindowSystem dropped datagram -> ",
                         reason + " (" + std::to_string(dropped) + " so far)");
  };

  LookupHook hook(app);
  hook.Wire(app.subsystems);
  ResultRecord record(app);
  app.subsystems.XMLweblookup = [&](std::string& call) {
    app.state.DoingLookup = true;
    app.state.LookupCall = call;
    if (call == "SLOW") {
      std::filesystem::create_directory("busy");
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (!std::filesystem::exists("release") && std::chrono::steady_clock::now() < deadline) {
        loop.doEvents();
        std::this_thread::sleep_for(5ms);
      }
    }
    app.state.LookupRecord = call;
    for (const char* value : {" JOHN Q ", "DOE", "1 MAIN ST", "ANYTOWN", "CT",   "06000", "USA",
                              "E",        "",    "HARTFORD",  "FN31",    "41.7", "-72.7", "Not Available",
                              "",         "A|B", "",          "",        "",     "N",     "Y"})
      record.LogRecordAppend(value);
    if (record.HandOffRecord("WebLookup")) {
      app.main.Timer1.setEnabled(false);
      app.state.DoingLookup = false;
      call.clear();
    }
  };

  if (app.main.Form_Load() != MainWindow::LoadResult::Loaded) return 1;
  loop.run();
  return 0;
}
