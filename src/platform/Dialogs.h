#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace callvane {

// Message boxes, the colour picker and the clipboard. A modal box pumps events while it is
// up, so the program's other handlers can run meanwhile. UI thread only.
class Dialogs {
 public:
  enum class Buttons { Ok, OkCancel, YesNo };
  enum class Answer { Ok, Cancel, Yes, No };
  // The picture beside the text; None shows the text alone.
  enum class Icon { None, Information, Exclamation, Critical };

  virtual ~Dialogs() = default;
  virtual Answer messageBox(const std::string& text, Buttons buttons, Icon icon,
                            const std::string& title) = 0;
  // A colour as 0x00BBGGRR, or nothing when the user cancels.
  virtual std::optional<std::uint32_t> chooseColor(std::uint32_t initial) = 0;
  virtual void setClipboardText(const std::string& text) = 0;
};

}  // namespace callvane
