#pragma once

#include <cstdint>
#include <string>

#include "platform/WindowSystem.h"

namespace callvane {

// Program-wide state: lives for the whole run, shared by the subsystems that own its meaning.
struct ProgramState {
  // The request in progress.
  std::string SearchString;
  std::string LookupCall;
  bool DoingLookup = false;
  std::string LookupRecord;

  // Lookup type and credentials.
  std::string LookupType = "Not Set";
  bool SelectingLookupType = false;
  bool SettingPassword = false;
  bool LookupTypeChanged = false;
  bool Configuring = false;
  bool InitializeDone = false;
  std::string UserName = "Not Set";
  std::string UserPassword = "Not Set";
  bool HTTPUseExtendedData = true;
  bool AlwaysShowExtended = false;

  // XML session.
  std::string SessionKey;
  std::string SessionKeyTime;

  // Web lookup.
  bool LoggedIn = false;
  std::uint32_t BrowserMajorVersion = 0;

  // The main window as the hook records it.
  bool WindowMinimized = false;
  std::string WindowVisibilityState;
  WindowHandle MainWindowHandle = 0;
  std::uint32_t LookupRequestMessage = 0;
  WindowProc PrevWndProc;

  // Extended information window.
  bool ExtendedWindowOpen = false;
  std::string LastXmlReply;
};

}  // namespace callvane
