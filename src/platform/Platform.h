#pragma once

namespace callvane {

class Clock;
class DataProtector;
class Dialogs;
class EventLoop;
class InstanceLock;
class InternetTransfer;
class Registry;
class Shell;
class WebBrowser;
class WindowSystem;
class XmlParser;

// The ports the core uses, owned by whoever starts the program (main, or a test).
struct Platform {
  EventLoop& loop;
  Clock& clock;
  Dialogs& dialogs;
  Shell& shell;
  DataProtector& protector;
  Registry& registry;
  WindowSystem& windows;
  InstanceLock& instance;
  XmlParser& xml;
  // The main window's controls.
  InternetTransfer& inet;
  WebBrowser& browser;
};

}  // namespace callvane
