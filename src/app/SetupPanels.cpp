/*
 * Runs the lookup type and credentials panels inside the main window and carries their results
 * into ProgramState and the settings file. Opening a panel raises a flag in the state, hides the
 * faces and menus and moves the panel's controls into view; its OK handler checks the input,
 * stores it, brings back a lookup face and clears the flag. configureapp chains both panels by
 * waiting on those flags while events are handled. Attach must run before any click or subsystem
 * call can arrive here. Much of the work is cut into Steps, so one failing part does not keep the
 * later ones from running.
 */
#include "app/SetupPanels.h"

#include <chrono>

#include "app/Application.h"
#include "app/MainWindowDesign.h"
#include "app/Step.h"
#include "app/StoredSecret.h"
#include "app/Version.h"
#include "platform/Dialogs.h"
#include "platform/EventLoop.h"
#include "platform/Platform.h"
#include "platform/Shell.h"
#include "platform/WebBrowser.h"

namespace callvane {
namespace {

using C = MainControl;
using namespace std::chrono_literals;

// Serves both as the default for a missing key and as the text stored for a cleared one, so a
// single comparison covers "never set" and "turned off".
constexpr const char* kNotSetText = "Not Set";
constexpr const char* CR = "\r";
constexpr const char* CRLF = "\r\n";
// A value the settings file reads back whole.
constexpr std::size_t kLongestStoredValue = 254;

}  // namespace

SetupPanels::SetupPanels(Application& app) : app_(app) {}

// The handlers capture this object by pointer, so it must stay at its address for as long as the
// main window or the subsystems can call them.
void SetupPanels::Attach() {
  Subsystems& s = app_.subsystems;
  s.configureapp = [this] { configureapp(); };
  s.mnuSetUsernameandPassword_Click = [this] { mnuSetUsernameandPassword_Click(); };
  MainWindow& main = app_.main;
  main.On(C::warnCommand1, ControlEvent::Click, [this] { warnCommand1_Click(); });
  main.On(C::passCommand1, ControlEvent::Click, [this] { passCommand1_Click(); });
  main.On(C::mnuChangeLookupType, ControlEvent::Click, [this] { mnuChangeLookupType_Click(); });
  main.On(C::mnuSetPassword, ControlEvent::Click, [this] { mnuSetUsernameandPassword_Click(); });
  main.On(C::mnuShowExtendedAlways, ControlEvent::Click, [this] { mnuShowExtendedAlways_Click(); });
  main.On(C::mnuShowExtended, ControlEvent::Click, [this] { mnuShowExtended_Click(); });
  main.On(C::passLabel3, ControlEvent::Click, [this] { passLabel3_Click(); });
  main.On(C::warnlLabel2, ControlEvent::Click, [this] { warnlLabel2_Click(); });
  main.On(C::cmdCommand1, ControlEvent::Click, [this] { cmdCommand1_Click(); });
  // The link is captured by value, since the loop variable is gone by the time the mouse moves.
  for (C link : {C::passLabel3, C::warnlLabel2})
    main.On(link, ControlEvent::MouseMove, [this, link] { app_.main.view().setForeColor(link, kRed); });
}

std::string SetupPanels::Introduction(const std::string& site) {
  return std::string("This application is intended to be used with ") + site + " providing a means" + CR +
         "for call sign data to be looked up and transfered into Logger32." + CRLF +
         "This application provides 2 different ways to connect to " + site + " " + CR +
         "to download the call sign data." + CRLF + CRLF +
         "Please read about each service and select the service you will be using." + CRLF;
}

// The service's name in the heading is fixed text; the site argument changes just the places where
// it is inserted.
std::string SetupPanels::XmlCaption(const std::string& site) {
  return std::string("QRZ XML Data Service") + CR + "This lookup means is intended to be used with " + site +
         "'s XML Data Feed" + CR + "The XML Data Feed is a subscription based service of " + site + CRLF +
         "and provides a higher performance, more reliable data source." + CRLF +
         "Unless you have subscribed to this service, this lookup type" + CRLF +
         "will not function correctly for you." + CRLF;
}

std::string SetupPanels::HttpCaption(const std::string& site) {
  return std::string("QRZ HTTP Lookup") + CR + "This lookup means provides lookup data by displaying the " +
         site + CR + "Website and parsing the data from the page text." + CRLF +
         "This service is free but is much slower and less reliable than the XML Data Service. " + CRLF;
}

std::string SetupPanels::HttpPasswordText(const std::string& site) {
  return site +
         " now requires you to login to their site to gain access to extended data for callsigns that are "
         "looked up." +
         " If you are not logged in then this data will not populate into Logger32. " + CRLF + CRLF +
         "If you do not have a " + site + " Username and Password you will need to go to " + site +
         " and register as a regular user. This will not cost you anything. You will then enter that "
         "Username "
         "and Password into this application." +
         CRLF + CRLF;
}

std::string SetupPanels::XmlPasswordText(const std::string& site) {
  return std::string("To use the QRZ XML Data Feed you need to enter your username and passord.") +
         " If you are not logged in then no call sign data will populate into Logger32. " + CRLF + CRLF +
         "If you do not have a QRZ XML Data Feed Username and Password you will need to go to " + site +
         " and subscribe to the XML Data Service. Once you have subscribed. You will then enter that "
         "Username "
         "and Password into this application." +
         CRLF + CRLF;
}

std::string SetupPanels::EnterCredentialsText(const std::string& site) {
  return "Enter your " + site + " Username and Password then Click OK.";
}

// Used both as the text of a link label and as the address its click opens, so for the XML service
// the two cannot drift apart.
std::string SetupPanels::XmlInformationAddress() const {
  return app_.config.WebBase + "/XML/index.html";
}

// Both panels call this, which keeps the user from starting another panel from the Setup menu on
// top of the open one. ShowFaceMenus brings the menus back.
void SetupPanels::HideMenus() {
  MainWindowView& view = app_.main.view();
  for (C menu : {C::mnuAbout, C::mnuSetup, C::mnuUpdateAvailable, C::mnuShowExtended})
    view.setVisible(menu, false);
}

void SetupPanels::ShowFaceMenus(bool extended_items) {
  MainWindowView& view = app_.main.view();
  view.setVisible(C::mnuShowExtendedAlways, extended_items);
  view.setVisible(C::mnuShowExtended, extended_items);
  view.setVisible(C::mnuSetup, true);
  view.setVisible(C::mnuAbout, true);
  // The update entry is shown here but not hidden when the setting is false; hiding it is left to
  // HideMenus. A missing key reads as "False", so the entry stays as it was.
  if (SettingAsBool(app_.settings.ReadIniValue("UpdateAvailable", "False")))
    view.setVisible(C::mnuUpdateAvailable, true);
}

// Opens the lookup type panel and returns at once; the choice arrives later in warnCommand1_Click.
// The flag goes up first, outside the Steps, so that configureapp finds it set even if part of the
// drawing fails.
void SetupPanels::SetupLookupSelection() {
  MainWindow& main = app_.main;
  MainWindowView& view = main.view();
  app_.state.SelectingLookupType = true;
  Step([&] { main.SetTopMostWindow(true); });
  // The position has to be saved before the resize below, or the panel's size would be recorded in
  // place of the browser window's.
  Step([&] {
    if (app_.state.LookupType == "HTTP") main.SaveWindowPosition();
  });
  Step([&] {
    main.LookupTypeVisible(true);
    main.XMLVisible(false);
    main.HTTPVisible(false);
    main.PasswordSetupVisible(false);
  });
  // The design parks these controls to the right of the window, and each is moved left by 11400
  // here: warnLabel1, for example, goes from 11640 to 240. A change of place in the design table
  // must be repeated here. The window's left and top are kept, and only its width and height
  // change.
  Step([&] {
    view.setWindowState(WindowState::Normal);
    Rect r = view.windowGeometry();
    r.width = 7050;
    r.height = 6200;
    view.setWindowGeometry(r);
    view.setGeometry(C::warnLabel1, {240, 120, 6165, 1275});
    view.setGeometry(C::warnoptLookupTypeXML, {240, 1560, 6495, 1215});
    view.setGeometry(C::warnlblForInformation, {1080, 2880, 4695, 195});
    view.setGeometry(C::warnlLabel2, {1800, 3120, 2625, 195});
    view.setGeometry(C::warnoptLookupTypeHTTP, {240, 3600, 6495, 975});
    view.setGeometry(C::warnCommand1, {2640, 4800, 1335, 360});
    view.setToolTip(C::warnCommand1, kOkToolTip);
  });
  Step([&] { HideMenus(); });
  Step([&] {
    const std::string& site = app_.config.ServiceSiteName;
    view.setText(C::warnLabel1, Introduction(site));
    view.setText(C::warnoptLookupTypeXML, XmlCaption(site));
    view.setText(C::warnoptLookupTypeHTTP, HttpCaption(site));
    view.setText(C::warnlLabel2, XmlInformationAddress());
  });
  // With the type still "Not Set" neither option is ticked, so pressing OK without a choice leads
  // to the request to select one.
  Step([&] {
    view.setChecked(C::warnoptLookupTypeHTTP, app_.state.LookupType == "HTTP");
    view.setChecked(C::warnoptLookupTypeXML, app_.state.LookupType == "XML");
  });
}

// Everything except "XML" gets the web face, so callers must settle on one of the two types
// beforehand. The panels are hidden first, then the faces are switched, and the menus come last.
void SetupPanels::ShowLookupFace(const std::string& type) {
  MainWindow& main = app_.main;
  const bool xml = type == "XML";
  Step([&] {
    main.LookupTypeVisible(false);
    main.PasswordSetupVisible(false);
    // The two faces share the call-sign labels: the other face's group goes first.
    if (xml) {
      main.HTTPVisible(false);
      main.XMLVisible(true);
    } else {
      main.XMLVisible(false);
      main.HTTPVisible(true);
    }
  });
  // The two extended information entries belong to the XML face; for the web type this call hides
  // them.
  Step([&] { ShowFaceMenus(xml); });
}

void SetupPanels::warnCommand1_Click() {
  MainWindowView& view = app_.main.view();
  ProgramState& state = app_.state;
  std::string chosen;
  if (view.isChecked(C::warnoptLookupTypeHTTP))
    chosen = "HTTP";
  else if (view.isChecked(C::warnoptLookupTypeXML))
    chosen = "XML";
  // Showing the panel again keeps SelectingLookupType set, so a waiting configureapp goes on
  // waiting. Nothing has been stored at this point.
  if (chosen.empty()) {
    app_.platform.dialogs.messageBox(kPleaseSelect, Dialogs::Buttons::Ok, Dialogs::Icon::None, kProgramTitle);
    SetupLookupSelection();
    return;
  }
  // Compares with the type still in memory, so it must come before LookupType is overwritten
  // below. Going from "HTTP" to "XML" counts as a change; going from "Not Set" to "XML" on the
  // first run does not.
  Step([&] {
    if ((state.LookupType == "XML" || state.LookupType == "HTTP") && state.LookupType != chosen)
      state.LookupTypeChanged = true;
  });
  // Stored ahead of any call of ShowPasswordSetup, because that method picks its texts by the type
  // in the file and not by the one in memory.
  Step([&] { app_.settings.WriteIniValue("LookupType", chosen); });
  Step([&] {
    // The web type's user name is read afresh; the XML type's is the one in memory.
    if (chosen == "HTTP") state.UserName = app_.settings.ReadIniValue("HTTPUsername", kNotSetText);
    if (state.UserName == kNotSetText) ShowPasswordSetup();
  });
  ShowLookupFace(chosen);
  // passCommand1_Click depends on this value: it does nothing unless the type in memory is "HTTP"
  // or "XML".
  state.LookupType = chosen;
  // Ends the first wait in configureapp, which carries on once this handler has returned to the
  // event loop.
  state.SelectingLookupType = false;
  // The new type takes effect on the next start; the first-run configuration goes on instead.
  if (!state.Configuring) app_.main.Unload();
}

// Opens the credentials panel and returns at once; passCommand1_Click takes the input. As with the
// other panel, the flag that configureapp waits on is set before any step that could fail.
void SetupPanels::ShowPasswordSetup() {
  MainWindow& main = app_.main;
  MainWindowView& view = main.view();
  ProgramState& state = app_.state;
  state.SettingPassword = true;
  main.Timer1.setEnabled(false);
  // Saved while the window still has its browser size. passCommand1_Click restores this position
  // for the web type after the panel is done.
  Step([&] {
    if (state.LookupType == "HTTP") main.SaveWindowPosition();
  });
  Step([&] {
    main.XMLVisible(false);
    main.HTTPVisible(false);
    main.LookupTypeVisible(false);
    main.PasswordSetupVisible(true);
  });
  // Brings the panel's controls in from their parked places, again 11400 to the left:
  // txtpassUserName moves from 12720 to 1320. The window is set to normal first, so that a
  // minimized or maximized one takes the new size.
  Step([&] {
    view.setWindowState(WindowState::Normal);
    view.setBorderStyle(BorderStyle::Sizable);
    Rect r = view.windowGeometry();
    r.width = 6950;
    r.height = 4700;
    view.setWindowGeometry(r);
    view.setGeometry(C::passLabel1, {360, 240, 6045, 1635});
    view.setGeometry(C::passLabel3, {360, 1920, 3525, 195});
    view.setGeometry(C::passLabel2, {360, 2280, 6045, 435});
    view.setGeometry(C::lblUsername, {1320, 2880, 915, 195});
    view.setGeometry(C::lblPassword, {3600, 2880, 855, 195});
    view.setGeometry(C::txtpassUserName, {1320, 3120, 1455, 285});
    view.setGeometry(C::passPassword, {3600, 3120, 1335, 285});
    view.setGeometry(C::passCommand1, {2520, 3600, 1335, 360});
  });
  Step([&] { HideMenus(); });
  Step([&] {
    const std::string& site = app_.config.ServiceSiteName;
    // Read from the file because warnCommand1_Click stores the new type before it updates the one
    // in memory. If the file holds neither type, passLabel1 and passLabel3 keep the text they had.
    const std::string type = app_.settings.ReadIniValue("LookupType", kNotSetText);
    if (type == "HTTP") {
      view.setText(C::passLabel1, HttpPasswordText(site));
      view.setText(C::passLabel3, app_.config.WebBase + "/register");
    } else if (type == "XML") {
      view.setText(C::passLabel1, XmlPasswordText(site));
      view.setText(C::passLabel3, XmlInformationAddress());
    }
  });
  Step([&] { view.setText(C::passLabel2, EnterCredentialsText(app_.config.ServiceSiteName)); });
  Step([&] { main.SetTopMostWindow(true); });
  Step([&] {
    // Without this check the marker "Not Set" would appear in the boxes as if it were a real name,
    // and OK would hand it on as input. The filled-in values also let StoreCredentials see that an
    // untouched box has not changed.
    if (state.UserName != kNotSetText) {
      view.setText(C::txtpassUserName, state.UserName);
      view.setText(C::passPassword, state.UserPassword);
    }
  });
}

// Tells the user why and returns true before anything is written, so a refusal leaves both file
// and memory as they were. A name without a password is refused for either type; two empty boxes
// pass for "HTTP" and are refused for "XML".
bool SetupPanels::RefuseCredentials(const std::string& user, const std::string& password) {
  Dialogs& dialogs = app_.platform.dialogs;
  // Without a user name and a password the service refuses every login; the web site's lookup
  // can go without both (no site login).
  const bool both_empty = user.empty() && password.empty();
  if ((user.empty() || password.empty()) && !(both_empty && app_.state.LookupType == "HTTP")) {
    dialogs.messageBox("Please enter both your " + app_.config.ServiceSiteName + " Username and Password.",
                       Dialogs::Buttons::Ok, Dialogs::Icon::Exclamation, kProgramTitle);
    return true;
  }
  // An unchanged password will not be written again by StoreCredentials, so it needs no trial. An
  // empty one gets here only when both boxes are empty under "HTTP".
  if (password.empty() || password == app_.state.UserPassword) return false;
  // A trial run: the result is measured and thrown away, and StoreCredentials protects the
  // password once more when it writes.
  const std::optional<std::string> stored = ProtectSecret(app_.platform.protector, password);
  if (!stored) {
    dialogs.messageBox("The password could not be protected for this user account. Nothing was stored.",
                       Dialogs::Buttons::Ok, Dialogs::Icon::Critical, kProgramTitle);
    return true;
  }
  // Base64 grows in groups of four characters. The longest form that passes has 252 characters and
  // holds 189 protected bytes; 190 bytes would need 256 and are refused.
  if (stored->size() > kLongestStoredValue) {
    dialogs.messageBox(
        "This password is too long: in its protected form it would not fit in the settings file, and a "
        "shortened password would not open. Nothing was stored.",
        Dialogs::Buttons::Ok, Dialogs::Icon::Exclamation, kProgramTitle);
    return true;
  }
  return false;
}

// The prefix is the lookup type and forms the key, as in "HTTP" + "UserName", so each type keeps
// its own credentials in the file while memory holds one pair. Call RefuseCredentials first: this
// method does not report a password that cannot be protected.
void SetupPanels::StoreCredentials(const std::string& prefix, const std::string& user,
                                   const std::string& password, bool extended_data_setting) {
  ProgramState& state = app_.state;
  Settings& settings = app_.settings;
  // Keeps the file and the state in step. For the XML type it does nothing, and when neither box
  // has changed it is not called, so the setting keeps its value.
  auto extended = [&](bool on) {
    if (!extended_data_setting) return;
    settings.WriteIniValue("HTTPUseExtendedData", on ? "True" : "False");
    state.HTTPUseExtendedData = on;
  };
  // Four checks, each on its own. An empty box is stored as "Not Set" and then counts as
  // that, so clearing both boxes turns the site login off rather than storing empty values.
  Step([&] {
    if (user.empty()) {
      state.UserName = kNotSetText;
      settings.WriteIniValue(prefix + "UserName", kNotSetText);
      extended(false);
    }
  });
  Step([&] {
    // Memory is updated before the file, so the new name holds for this run even if the write
    // fails.
    if (!user.empty() && user != state.UserName) {
      state.UserName = user;
      settings.WriteIniValue(prefix + "UserName", user);
      extended(true);
    }
  });
  Step([&] {
    if (password.empty()) {
      state.UserPassword = kNotSetText;
      settings.WriteIniValue(prefix + "Password", kNotSetText);
      extended(false);
    }
  });
  Step([&] {
    if (!password.empty() && password != state.UserPassword) {
      state.UserPassword = password;
      app_.log.AddSecret(password);
      // Never stored in the clear: when the protection fails nothing is stored.
      settings.WriteIniValue(
          prefix + "Password",
          password.empty() ? std::string() : ProtectSecret(app_.platform.protector, password).value_or(""));
      extended(true);
    }
  });
}

// Works from the type in memory, which also serves as the key prefix and chooses the face. Without
// a valid type the click has no effect.
void SetupPanels::passCommand1_Click() {
  MainWindow& main = app_.main;
  MainWindowView& view = main.view();
  ProgramState& state = app_.state;
  const std::string type = state.LookupType;
  if (type != "HTTP" && type != "XML") return;
  const std::string user = view.text(C::txtpassUserName);
  const std::string password = view.text(C::passPassword);
  // On a refusal the panel stays open with SettingPassword still set, so the user can correct the
  // input and press OK again.
  if (RefuseCredentials(user, password)) return;
  StoreCredentials(type, user, password, type == "HTTP");
  ShowLookupFace(type);
  state.SettingPassword = false;
  // The saved position undoes the panel's size, and Form_Resize follows so that the controls are
  // laid out for the final window.
  if (type == "HTTP") Step([&] { main.RestoreWindowPosition(); });
  Step([&] { main.Form_Resize(); });
}

// The flag must be taken by reference: a click handler run inside doEvents changes it, and a copy
// would never show that. The return does not say why the wait ended, so callers have to check for
// a closed window or a quitting loop themselves.
void SetupPanels::WaitWhile(const bool& flag) {
  EventLoop& loop = app_.platform.loop;
  while (flag && app_.main.loaded() && !loop.quitting()) {
    loop.doEvents();
    // Checked again because doEvents may just have ended the wait; otherwise each panel would
    // close with a needless pause of 20 ms.
    if (flag && app_.main.loaded() && !loop.quitting()) loop.sleep(20ms);
  }
}

void SetupPanels::configureapp() {
  // The file decides whether this is a first run. A missing key, an empty value and "Not Set" all
  // count as one.
  if (app_.settings.ReadIniValue("LookupType", kNotSetText) != kNotSetText) return;
  ProgramState& state = app_.state;
  // While this is set, warnCommand1_Click leaves the main window loaded. Without it the window
  // would be unloaded after the first panel and the second would never be shown.
  state.Configuring = true;
  Step([&] { app_.platform.browser.navigate("about:blank"); });
  SetupLookupSelection();
  WaitWhile(state.SelectingLookupType);
  if (!app_.main.loaded() || app_.platform.loop.quitting()) return;  // closed meanwhile: nothing to finish
  ShowPasswordSetup();
  WaitWhile(state.SettingPassword);
  // Cleared ahead of the check, so the flag is also down when the window was closed during the
  // second panel.
  state.Configuring = false;
  if (!app_.main.loaded() || app_.platform.loop.quitting()) return;
  app_.platform.dialogs.messageBox(std::string("The lookup is now configured!") + CR +
                                       "You may adjust these settings at any time from the setup menu." + CR +
                                       "The Application will now close to finish configuration.",
                                   Dialogs::Buttons::Ok, Dialogs::Icon::None, "Configuration Complete");
  // The program ends at once, without the shutdown.
  app_.platform.loop.quit();
}

void SetupPanels::mnuChangeLookupType_Click() {
  SetupLookupSelection();
  // Read after the panel is up, so the option ticked there follows the type that was in memory,
  // while the menu entries below follow the file.
  app_.state.LookupType = app_.settings.ReadIniValue("LookupType", kNotSetText);
  MainWindowView& view = app_.main.view();
  if (app_.state.LookupType == "HTTP") {
    view.setVisible(C::mnuShowExtendedAlways, false);
    view.setVisible(C::mnuShowExtended, false);
  } else if (app_.state.LookupType == "XML") {
    view.setVisible(C::mnuShowExtendedAlways, true);
    view.setVisible(C::mnuShowExtended, true);
  }
}

void SetupPanels::mnuSetUsernameandPassword_Click() {
  MainWindow& main = app_.main;
  Step([&] { main.SetTopMostWindow(true); });
  ShowPasswordSetup();
  Step([&] {
    if (main.HTTPAlwaysonTop) main.SetTopMostWindow(true);
  });
}

void SetupPanels::mnuShowExtendedAlways_Click() {
  MainWindowView& view = app_.main.view();
  // The tick in the menu holds the current setting. It is inverted here and then copied to memory
  // and to the file, so all three agree after a successful write.
  const bool now = !view.isChecked(C::mnuShowExtendedAlways);
  view.setChecked(C::mnuShowExtendedAlways, now);
  app_.state.AlwaysShowExtended = now;
  app_.settings.WriteIniValue("AlwaysShowExtended", now ? "True" : "False");
}

void SetupPanels::mnuShowExtended_Click() {
  // The extended window needs a looked-up call. Without one the user is told, and
  // ExtendedWindowOpen stays untouched.
  if (app_.state.LookupCall.empty()) {
    app_.platform.dialogs.messageBox("No Callsign Loaded!", Dialogs::Buttons::Ok, Dialogs::Icon::None,
                                     kProgramTitle);
    return;
  }
  Subsystems::Call(app_.subsystems.ShowExtendedWindow);
  app_.state.ExtendedWindowOpen = true;
}

void SetupPanels::passLabel3_Click() {
  std::string address;
  if (app_.state.LookupType == "HTTP")
    address = app_.config.WebSecureBase + "/support?op=newacct";
  else if (app_.state.LookupType == "XML")
    address = XmlInformationAddress();
  // With the type still "Not Set" the address is empty and the click opens nothing.
  if (!address.empty()) app_.platform.shell.open(address);
}

void SetupPanels::warnlLabel2_Click() {
  app_.platform.shell.open(XmlInformationAddress());
}

// Runs a lookup with the configured test call for the current type. The initialize call goes ahead
// of the lookup in both branches, and without a valid type nothing runs.
void SetupPanels::cmdCommand1_Click() {
  std::string call;
  if (app_.state.LookupType == "HTTP") {
    call = app_.config.HTTPTestCall;
    Subsystems::Call(app_.subsystems.initialize);
    Subsystems::Call(app_.subsystems.WebLookup2, call);
  } else if (app_.state.LookupType == "XML") {
    call = app_.config.XMLTestCall;
    Subsystems::Call(app_.subsystems.initialize);
    Subsystems::Call(app_.subsystems.XMLweblookup, call);
  }
}

}  // namespace callvane
