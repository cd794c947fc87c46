#pragma once

#include "platform/Dialogs.h"

namespace callvane {

// MessageBox, ChooseColor and the clipboard. The box's own modal loop keeps dispatching the
// thread's messages, so the program's other handlers run while it is up.
class Win32Dialogs : public Dialogs {
 public:
  Answer messageBox(const std::string& text, Buttons buttons, Icon icon, const std::string& title) override;
  std::optional<std::uint32_t> chooseColor(std::uint32_t initial) override;
  void setClipboardText(const std::string& text) override;
};

}  // namespace callvane
