/*
 * Shows the program's about box and routes clicks on its two link labels to a mailto address or
 * the update check. Attach publishes open and close through the shared subsystem hooks, and the
 * view sends control and window events back here. Membership in app_.forms is the loaded flag:
 * showing loads the form when it is absent, and unloading removes it, so a later show sets the
 * form up again.
 */
#include "app/AboutWindow.h"

#include "app/Application.h"
#include "app/MainWindowDesign.h"
#include "app/Step.h"
#include "app/Version.h"
#include "platform/Dialogs.h"
#include "platform/Platform.h"
#include "platform/Shell.h"
#include "platform/WindowSystem.h"

namespace callvane {
namespace {

using A = AboutControl;

struct LabelDesign {
  A label;
  Rect place;
  const char* caption;
  bool link;
};

constexpr LabelDesign kLabels[] = {
    {A::Label1, {120, 240, 3495, 375}, "", false},
    {A::Label2, {120, 720, 1815, 255}, "Question,Bugs,Comments", false},
    {A::Label3, {600, 960, 795, 195}, "Send Email", true},
    {A::Label4, {2400, 720, 1215, 255}, "Latest Updates", false},
    {A::Label5, {2640, 960, 735, 195}, "Click Here", true},
};

}  // namespace

AboutWindow::AboutWindow(Application& app, AboutView& view) : app_(app), view_(view) {
  view_.setEvents(this);
}

void AboutWindow::Attach() {
  // Both hooks capture this, so the window must outlive any call made through them.
  app_.subsystems.CloseAbout = [this] { Unload(); };
  app_.subsystems.ShowAbout = [this] { Show(); };
}

std::string AboutWindow::VersionLine() {
  return "Callvane for Logger32 ver. " + ProgramVersion();
}

bool AboutWindow::loaded() const {
  return app_.forms.contains(*this);
}

void AboutWindow::Show() {
  if (!loaded()) Form_Load();
  view_.setWindowVisible(true);
  view_.bringToTop();
}

void AboutWindow::Form_Load() {
  // From here loaded() is true, so a second Show only raises the window.
  app_.forms.add(*this);
  view_.setWindowGeometry(kDesignGeometry);
  view_.setBorderStyle(BorderStyle::FixedSingle);
  for (const LabelDesign& d : kLabels) {
    view_.setGeometry(d.label, d.place);
    // Label1 has an empty caption in the table and is skipped here; its text is built below from
    // the version and the configured credit.
    if (*d.caption) view_.setText(d.label, d.caption);
    if (d.link) view_.setForeColor(d.label, kBlue);
  }
  Step([&] { view_.setText(A::Label1, VersionLine() + "\rBy: " + app_.config.AuthorCredit); });
  Step([&] { view_.setCaption(kCaption); });
  Step([&] {
    view_.setToolTip(A::Label3, "Send Email to " + app_.config.MakerContactName);
    view_.setToolTip(A::Label5, "Download the latest Update Here");
  });
  Step([&] {
    const Rect r = view_.windowGeometry();
    app_.main.SetTopMostWindow(
        true, view_,
        {TwipsToPixels(r.left), TwipsToPixels(r.top), TwipsToPixels(r.width), TwipsToPixels(r.height)});
  });
}

void AboutWindow::Unload() {
  if (!loaded()) return;
  view_.setWindowVisible(false);
  app_.forms.remove(*this);
  // Whatever its own setting, the main window is topmost again.
  Step([&] {
    if (app_.main.loaded()) app_.main.SetTopMostWindow(true);
  });
}

void AboutWindow::Label3_Click() {
  app_.platform.shell.open("mailto:" + app_.config.MakerMailAddress);
}

void AboutWindow::Label5_Click() {
  if (app_.subsystems.AboutCheckforUpdate) {
    app_.subsystems.AboutCheckforUpdate();
    return;
  }
  // Nothing here can check yet: say so rather than pretend there is nothing new.
  app_.platform.dialogs.messageBox(kNoUpdateCheck, Dialogs::Buttons::Ok, Dialogs::Icon::Information,
                                   kProgramTitle);
}

void AboutWindow::OnControl(AboutControl c, ControlEvent e) {
  if (e == ControlEvent::Click) {
    if (c == A::Label3) Label3_Click();
    if (c == A::Label5) Label5_Click();
  } else if (e == ControlEvent::MouseMove) {
    if (c == A::Label3 || c == A::Label5) view_.setForeColor(c, kRed);
  }
}

// Undoes the red hover colour once the pointer is over the form itself; both links are reset
// because the event does not say which was left.
void AboutWindow::Form_MouseMove() {
  view_.setForeColor(A::Label3, kBlue);
  view_.setForeColor(A::Label5, kBlue);
}

void AboutWindow::Form_SysCommand(std::uintptr_t command) {
  // Windows uses the low four bits of a system command internally, so 0xF063 must be masked to
  // 0xF060, SC_CLOSE, before the comparison.
  if ((command & 0xFFF0) == SC_CLOSE) Unload();
}

}  // namespace callvane
