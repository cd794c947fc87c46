#include "platform/headless/HeadlessDialogs.h"

#include <ostream>

namespace callvane {

HeadlessDialogs::HeadlessDialogs(std::ostream& out) : out_(out) {}

Dialogs::Answer HeadlessDialogs::messageBox(const std::string& text, Buttons buttons, Icon,
                                            const std::string& title) {
  std::string shown = text;
  // Keep each box on one line; the texts use CR and CR LF as line breaks.
  for (char& c : shown)
    if (c == '\r' || c == '\n') c = ' ';
  out_ << title << ": " << shown << std::endl;
  return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

std::optional<std::uint32_t> HeadlessDialogs::chooseColor(std::uint32_t) {
  return std::nullopt;
}

void HeadlessDialogs::setClipboardText(const std::string&) {}

}  // namespace callvane
