#pragma once

#include <iosfwd>

#include "platform/Dialogs.h"

namespace callvane {

// Without a display a message box is a line on standard error: its title and its text.
// It takes its default answer (OK, or Yes) at once.
class HeadlessDialogs : public Dialogs {
 public:
  explicit HeadlessDialogs(std::ostream& out);
  Answer messageBox(const std::string& text, Buttons buttons, Icon icon, const std::string& title) override;
  std::optional<std::uint32_t> chooseColor(std::uint32_t initial) override;
  void setClipboardText(const std::string& text) override;

 private:
  std::ostream& out_;
};

}  // namespace callvane
