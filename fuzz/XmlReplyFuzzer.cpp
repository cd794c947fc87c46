// The XML reply mapping on any reply, through one whole request from Logger32 as the hook
// makes it (initialize, then the lookup): the request is answered (or the program is
// closing), the service is asked a bounded number of times, and from the first reply on no
// line of the debug log shows the session key. The input is the login reply, a NUL and the
// query reply (one reply for both without a NUL); its first byte chooses whether a fresh key
// is stored.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/Application.h"
#include "app/IniFile.h"
#include "app/StoredSecret.h"
#include "link/ResultRecord.h"
#include "platform/PercentEncode.h"
#include "platform/headless/HeadlessFormView.h"
#include "platform/posix/PugiXmlParser.h"
#include "support/TempDir.h"
#include "support/TestPlatform.h"
#include "xmllookup/XmlLookup.h"
#include "xmllookup/XmlSession.h"

namespace {

using namespace callvane;

// More than the logins and repeated queries the bounds allow to one request.
constexpr std::size_t kMaxFetches = 16;

// The program for one request, over fakes, in a folder of its own.
struct Program {
  explicit Program(const std::filesystem::path& folder) : dir(folder) {
    tp.xml = &parser;
    logger32 = tp.windows.createWindow("Logger32",
                                       [this](WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) {
                                         ++notices;
                                         return std::intptr_t{0};
                                       });
    app.subsystems.CheckforUpdate = [] {};
    WireXmlLookup(app.subsystems, session, lookup);
    app.log.Debug = true;
  }

  std::filesystem::path dir;
  test::TestPlatform tp;
  PugiXmlParser parser;
  Platform platform{tp.loop,    tp.clock,    tp.dialogs, tp.shell, tp.protector, tp.registry,
                    tp.windows, tp.instance, parser,     tp.inet,  tp.browser};
  HeadlessFormView<MainControl> view;
  Application app{platform, dir, view};
  ResultRecord record{app.state, app.log, tp.windows, dir};
  XmlSession session{app, record};
  XmlLookup lookup{app, session, record};
  WindowHandle logger32 = 0;
  int notices = 0;
};

bool Checkable(const std::string& key) {
  if (key.empty() || key == "Not Set") return false;
  // The log's own mask and line end would read as the key.
  for (char c : key)
    if (c == '*' || c == '\r' || c == '\n') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static test::TempDir dir;
  if (size == 0) return 0;
  const bool stored_key = data[0] & 1;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t nul = input.find('\0');
  const std::string login_reply = input.substr(0, nul);
  const std::string query_reply = nul == std::string::npos ? input : input.substr(nul + 1);

  std::error_code ignored;
  for (const char* name : {"Callvane.ini", "CallvaneDebugLog.txt", "Lookup.dat"})
    std::filesystem::remove(dir / name, ignored);
  {
    Program p(dir.path());
    Settings& settings = p.app.settings;
    settings.WriteIniValue("LookupType", "XML");
    settings.WriteIniValue("XMLUserName", "ZZ1USER");
    settings.WriteIniValue("XMLPassword", *ProtectSecret(p.tp.protector, "pw"));
    if (stored_key) {
      settings.WriteIniValue("SessionKey", *ProtectSecret(p.tp.protector, "storedkey"));
      settings.WriteIniValue("SessionKeyTime", "12/16/2026 9:00:00 AM");
    }
    p.tp.inet.responder = [&](const std::string& url) {
      const bool login = url.find("username=") != std::string::npos;
      return FetchResult{login ? login_reply : query_reply, 200, ""};
    };

    p.app.state.SearchString = "ZZ9ZZZ";
    Subsystems::Call(p.app.subsystems.initialize);
    Subsystems::Call(p.app.subsystems.XMLweblookup, p.app.state.SearchString);

    p.tp.loop.doEvents();

    if (p.tp.inet.fetched.size() > kMaxFetches) __builtin_trap();
    if (p.notices == 0 && !p.app.main.Timer2.enabled()) __builtin_trap();  // neither answered nor closing
    // With one reply for every request the key is known before any reply is logged: from the
    // first reply on, no line may show it.
    const std::string log = test::ReadFile(p.app.log.logPath());
    const std::size_t first_reply = log.find("ReturnedString ");
    const std::string& key = p.app.state.SessionKey;
    if (nul == std::string::npos && first_reply != std::string::npos && Checkable(key)) {
      const std::string shown = log.substr(first_reply);
      if (shown.find(key) != std::string::npos || shown.find(PercentEncode(key)) != std::string::npos)
        __builtin_trap();
    }
  }
  return 0;
}
