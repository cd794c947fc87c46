#pragma once

#include <cstdint>
#include <string>

#include "app/Forms.h"
#include "extended/ExtendedControls.h"
#include "extended/ExtendedSettings.h"
#include "extended/PageWriters.h"

namespace callvane {

class Application;
class InternetTransfer;
class WebBrowser;
class XmlDocument;

// frmExtended, the extended information window: every field of the last XML reply, the
// address label, maps, the picture and the biography, with its own settings file.
// The window's own controls: `browser` is WebBrowser1, `inet` the transfer control Inet1.
class frmExtended : public Form, public FormEvents<ExtendedControl> {
 public:
  static constexpr const char* kCaption = "Callvane Extended Information";
  static constexpr int kClientWidth = 7425;
  // Outer heights of the window's views, in twips.
  static constexpr int kCompactHeight = 3800;
  static constexpr int kLabelHeight = 5235;
  static constexpr int kBrowserHeight = 8585;
  static constexpr int kFindMapOnlyHeight = 4200;

  // Status bar messages.
  static constexpr const char* kByAddress = "Map Display by Address";
  static constexpr const char* kAddressNotFound = "Address not found! Map Display by Lat/Long.";
  static constexpr const char* kByLatLong = "Map Display by Lat/Long";
  static constexpr const char* kLatLongNotFound = "Lat/Long not found! Map Display by Address";

  frmExtended(Application& app, ExtendedView& view, WebBrowser& browser, InternetTransfer& inet);

  // Puts ShowExtendedWindow and CloseExtended into the calls between the subsystems.
  void Attach();

  // Loads the window when it is not loaded, then shows it.
  void Show();
  bool loaded() const;
  std::string formName() const override { return "frmExtended"; }
  // `Form_Unload`: saves the window's place and clears ExtendedWindowOpen.
  void Unload() override;

  // The hand-over `ExtendedTextbox`: a new reply text refills the window; "" does nothing.
  void SetExtendedText(const std::string& reply);

  // The map decision, run after every fill.
  void CheckMapButtonstatus();

  // Buttons.
  void cmdPicture_Click(int index);
  void cmdCopyToClipboard_Click();
  void cmdCloseBottom_Click();
  void cmdEmail_Click();
  void cmdWebPage_Click();
  void OptFindMapBy_MouseUp(int index);

  // Menus.
  void mnuSetonTop_Click();
  void mnuOpeninBrowser_Click();
  void mnuSetbackgroundColor_Click();
  void mnuSetLabelColor_Click();
  void mnusetlabelTextColor_Click();
  void mnuSetInfoColor_Click();
  void mnuSetInfoTextColor_Click();
  void mnuFindMapBy_Click(int index);
  void mnuMapSettoUse_Click(int index);

  // What the window holds, for the map pages and for tests.
  const std::string& MapSet() const { return MapSet_; }
  int FindMapBy() const { return FindMapBy_; }
  bool ShowinDefaultBrowser() const { return ShowinDefaultBrowser_; }
  bool BioAvailable() const { return BioAvailable_; }
  bool HasImage() const { return HasImage_; }
  const std::string& ImageUrl() const { return ImageUrl_; }
  const ExtendedSettings& settings() const { return settings_; }

  void OnControl(ExtendedControl c, ControlEvent e) override;
  void Form_MouseMove() override {}
  void Form_Resize() override {}
  void Form_SysCommand(std::uintptr_t command) override;
  void Form_ShowWindow(bool) override {}

 private:
  void Form_Load();
  void LayOut();
  void LoadExtendedSettings();
  void RestoreExtendedWindowPosition();
  void ApplyOnTop(bool on_top);
  void ExtendedTextbox_Change();
  void ClearExtendedFields();
  void FillExtendedFields(const std::string& reply);
  void RequestBiography();
  void SetHeight(int twips);
  void SetStatus(const std::string& text);
  void ShowBrowserView();
  void Label_Click();

  // Pages.
  MapValues CurrentMapValues() const;
  MapSources Sources() const;
  void DrawLatLon();
  void DrawAddress();
  void WritePage(const char* file, const std::string& text);
  void ClearBrowserWindow();
  void DisplayBioText(const std::string& biotext);
  void GetBio();

  // A colour menu item: the dialog from the reference control's colour, then apply and store.
  std::uint32_t ChooseColor(ExtendedControl reference, bool background);
  void ApplyBackground(std::uint32_t color);
  void ApplyLabelColor(std::uint32_t color);
  void ApplyLabelTextColor(std::uint32_t color);
  void ApplyInfoColor(std::uint32_t color);
  void ApplyInfoTextColor(std::uint32_t color);

  void Log(const std::string& label, const std::string& value) const;

  Application& app_;
  ExtendedView& view_;
  WebBrowser& browser_;
  InternetTransfer& inet_;
  ExtendedSettings settings_;

  std::string ExtendedTextbox_;
  std::string ReplySessionKey_;
  std::string fname_, name_, addr1_, addr2_, state_, zip_, country_;
  std::string ImageUrl_;
  bool HasImage_ = false;
  bool BioAvailable_ = false;
  bool ShowinDefaultBrowser_ = false;
  int FindMapBy_ = 0;
  std::string MapSet_ = "Google";
};

}  // namespace callvane
