#pragma once

#include <string>

namespace callvane {

class Application;

// The two setup panels that take over the main window (the lookup type; the user name and
// password), the Setup menu's entries, the first-run configuration, the two link labels and
// the test button.
class SetupPanels {
 public:
  explicit SetupPanels(Application& app);

  // Wires the subsystem calls and the main window's controls and menus to this object.
  void Attach();

  void SetupLookupSelection();
  void warnCommand1_Click();
  void ShowPasswordSetup();
  void passCommand1_Click();
  // The first run: both panels one after the other, then the program ends.
  void configureapp();

  void mnuChangeLookupType_Click();
  void mnuSetUsernameandPassword_Click();
  void mnuShowExtendedAlways_Click();
  void mnuShowExtended_Click();
  void passLabel3_Click();
  void warnlLabel2_Click();
  void cmdCommand1_Click();

  // The panels' texts.
  static std::string Introduction(const std::string& site);
  static std::string XmlCaption(const std::string& site);
  static std::string HttpCaption(const std::string& site);
  static std::string HttpPasswordText(const std::string& site);
  static std::string XmlPasswordText(const std::string& site);
  static std::string EnterCredentialsText(const std::string& site);
  static constexpr const char* kOkToolTip = "The lookup will close after changing Lookup Type.";
  static constexpr const char* kPleaseSelect = "Please make a selection.";

 private:
  std::string XmlInformationAddress() const;
  // Ends a panel: the face of the lookup type ("XML" or "HTTP") with its menus.
  void ShowLookupFace(const std::string& type);
  // Shows the menus of the lookup type's face after a panel.
  void ShowFaceMenus(bool extended_items);
  void HideMenus();
  // Refuses what cannot be stored; true when the user was told.
  bool RefuseCredentials(const std::string& user, const std::string& password);
  void StoreCredentials(const std::string& prefix, const std::string& user, const std::string& password,
                        bool extended_data_setting);
  // Waits, handling events, while the flag is set and the program goes on.
  void WaitWhile(const bool& flag);

  Application& app_;
};

}  // namespace callvane
