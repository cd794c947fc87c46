#pragma once

#include <memory>
#include <set>
#include <string>

#include "platform/Platform.h"
#include "platform/XmlDocument.h"
#include "support/Fakes.h"
#include "support/VirtualEventLoop.h"

namespace callvane::test {

// An XML parser that parses nothing; tests of XML replies use the real adapter.
class NullXmlParser : public XmlParser {
 public:
  std::unique_ptr<XmlDocument> createDocument() const override { return nullptr; }
};

// Every port faked, on virtual time. instance_holders is shared by platforms that stand
// for copies of the program running at once.
struct TestPlatform {
  explicit TestPlatform(std::set<std::string>* shared_holders = nullptr)
      : instance(shared_holders ? *shared_holders : own_holders) {}

  VirtualEventLoop loop;
  FakeClock clock;
  FakeDialogs dialogs;
  FakeShell shell;
  FakeDataProtector protector;
  FakeRegistry registry;
  FakeWindowSystem windows{loop};
  std::set<std::string> own_holders;
  FakeInstanceLock instance;
  NullXmlParser xml_parser;
  FakeInternetTransfer inet;
  FakeWebBrowser browser{loop};

  // Ports only: replace xml with a real parser where a test needs one.
  XmlParser* xml = &xml_parser;
  Platform platform() {
    return Platform{loop, clock, dialogs, shell, protector, registry, windows, instance, *xml, inet, browser};
  }
};

}  // namespace callvane::test
