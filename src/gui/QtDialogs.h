#pragma once

#include "platform/Dialogs.h"

namespace callvane {

// Message boxes, the colour picker and the clipboard of Qt. A box is modal and runs its own
// loop, so posted work, timers and link messages go on while it is up.
class QtDialogs : public Dialogs {
 public:
  Answer messageBox(const std::string& text, Buttons buttons, Icon icon, const std::string& title) override;
  std::optional<std::uint32_t> chooseColor(std::uint32_t initial) override;
  void setClipboardText(const std::string& text) override;
};

// The program's texts break lines with CR, CR LF or LF; Qt wants LF.
std::string ToLineFeeds(const std::string& text);

}  // namespace callvane
