#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "platform/Dialogs.h"

namespace callvane {

// Text from outside (a service's message, a page) made safe for a terminal: line breaks
// become blanks, so a box stays one line, and every other control character (ESC, BEL, the
// C1 controls) is shown as a visible escape such as "\x1B", so none reaches the terminal.
std::string VisibleOnTerminal(std::string_view text);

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
