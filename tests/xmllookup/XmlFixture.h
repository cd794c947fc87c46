#pragma once

#include <gtest/gtest.h>

#include <string>

#include "FakeQrzService.h"
#include "app/Application.h"
#include "app/StoredSecret.h"
#include "link/ResultRecord.h"
#include "platform/DateTimeText.h"
#include "platform/headless/HeadlessFormView.h"
#include "support/NativeXmlParser.h"
#include "support/TempDir.h"
#include "support/TestPlatform.h"
#include "xmllookup/XmlLookup.h"
#include "xmllookup/XmlSession.h"

namespace callvane::test {

// The whole XML lookup over fakes: program folder in a temporary folder, the fake service
// behind the transfer port, the real XML parser, a Logger32 window that counts notices.
class XmlLookupFixture : public ::testing::Test {
 protected:
  XmlLookupFixture() {
    tp.xml = &parser;
    tp.inet.responder = [this](const std::string& url) { return qrz.Answer(url); };
    logger32 = tp.windows.createWindow("Logger32",
                                       [this](WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) {
                                         ++notices;
                                         return std::intptr_t{0};
                                       });
    app.subsystems.CheckforUpdate = [this] { ++update_checks; };
    WireXmlLookup(app.subsystems, session, lookup);
  }

  // Settings for an XML user with a stored, protected password (and key, when given).
  void ConfigureXml(const std::string& key = "", const std::string& key_time = "") {
    app.settings.WriteIniValue("LookupType", "XML");
    app.settings.WriteIniValue("XMLUserName", qrz.user);
    app.settings.WriteIniValue("XMLPassword", *ProtectSecret(tp.protector, qrz.password));
    if (!key.empty()) app.settings.WriteIniValue("SessionKey", key);
    if (!key_time.empty()) app.settings.WriteIniValue("SessionKeyTime", key_time);
  }

  // What the hook does on a lookup request: initialize, then the lookup with SearchString.
  void Request(const std::string& call) {
    app.state.SearchString = call;
    Subsystems::Call(app.subsystems.initialize);
    Subsystems::Call(app.subsystems.XMLweblookup, app.state.SearchString);
    tp.loop.doEvents();
  }

  std::string Record() const { return ReadFile(dir / "Lookup.dat"); }
  std::string Log() const { return ReadFile(app.log.logPath()); }
  int LoginCount() const { return qrz.logins; }

  void AddStation(const std::string& call, std::map<std::string, std::string> fields) {
    fields["call"] = call;
    qrz.stations[call].fields = std::move(fields);
  }

  TempDir dir;
  TestPlatform tp;
  NativeXmlParser parser;
  FakeQrzService qrz;
  // The program's protection, counting the seals it makes.
  struct CountingProtector : DataProtector {
    explicit CountingProtector(DataProtector& inner) : inner(inner) {}
    std::optional<std::string> protect(const std::string& plain) override {
      ++protects;
      return inner.protect(plain);
    }
    std::optional<std::string> unprotect(const std::string& blob) override { return inner.unprotect(blob); }
    DataProtector& inner;
    int protects = 0;
  } protector{tp.protector};
  Platform platform{tp.loop,    tp.clock,    tp.dialogs, tp.shell, protector, tp.registry,
                    tp.windows, tp.instance, parser,     tp.inet,  tp.browser};
  HeadlessFormView<MainControl> view;
  Application app{platform, dir.path(), view};
  ResultRecord record{app.state, app.log, tp.windows, dir.path()};
  XmlSession session{app, record};
  XmlLookup lookup{app, session, record};
  WindowHandle logger32 = 0;
  int notices = 0;
  int update_checks = 0;
};

}  // namespace callvane::test
