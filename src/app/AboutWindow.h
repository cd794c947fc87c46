#pragma once

#include <string>

#include "app/FormView.h"
#include "app/Forms.h"

namespace callvane {

class Application;

// The controls of the About window.
enum class AboutControl { Label1, Label2, Label3, Label4, Label5 };

using AboutView = FormView<AboutControl>;

// About: the program's name, version and credit, a mail link to the maker and a link that checks
// for a newer version. One window; opening it again shows the same one.
class AboutWindow : public Form, public FormEvents<AboutControl> {
 public:
  static constexpr const char* kCaption = "Callvane for Logger32";
  static constexpr const char* kNoUpdateCheck =
      "Checking for updates is not available in this version of Callvane.";
  // The window's place and size as designed.
  static constexpr Rect kDesignGeometry{2400, 2400, 3900, 1900};

  AboutWindow(Application& app, AboutView& view);

  // Wires the main window's call to close it.
  void Attach();

  // Loads the window when it is not loaded, then shows it (without waiting).
  void Show();
  bool loaded() const;
  std::string formName() const override { return "About"; }
  // Closing: the main window becomes topmost again.
  void Unload() override;

  void Label3_Click();
  void Label5_Click();

  // The first line of Label1: name and version.
  static std::string VersionLine();

  void OnControl(AboutControl c, ControlEvent e) override;
  void Form_MouseMove() override;
  void Form_Resize() override {}
  void Form_SysCommand(std::uintptr_t command) override;
  void Form_ShowWindow(bool) override {}

 private:
  void Form_Load();

  Application& app_;
  AboutView& view_;
};

}  // namespace callvane
