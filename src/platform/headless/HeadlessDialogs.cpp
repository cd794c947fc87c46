/*
 * Stands in for dialogs by printing to a stream and answering without waiting for a user. Title
 * and text each pass through a filter that walks the bytes and hands control codes to the escape
 * helper.
 */
#include "platform/headless/HeadlessDialogs.h"

#include <ostream>

namespace callvane {
namespace {

std::string Escape(unsigned code, bool unicode) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = unicode ? "\\u00" : "\\x";
  out += kHex[code >> 4 & 0xF];
  out += kHex[code & 0xF];
  return out;
}

}  // namespace

std::string VisibleOnTerminal(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      // CR and LF are replaced one by one, so a CRLF pair becomes two blanks.
      shown += ' ';
    } else if (c < 0x20 || c == 0x7F) {
      shown += Escape(c, false);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F in UTF-8: the C1 controls, which a terminal may obey too.
      shown += Escape(static_cast<unsigned char>(text[++i]), true);
    } else {
      // Other bytes from 0x80 up pass unchanged, which keeps multi-byte UTF-8 characters whole.
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

HeadlessDialogs::HeadlessDialogs(std::ostream& out) : out_(out) {}

Dialogs::Answer HeadlessDialogs::messageBox(const std::string& text, Buttons buttons, Icon,
                                            const std::string& title) {
  out_ << VisibleOnTerminal(title) << ": " << VisibleOnTerminal(text) << std::endl;
  return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

std::optional<std::uint32_t> HeadlessDialogs::chooseColor(std::uint32_t) {
  return std::nullopt;
}

void HeadlessDialogs::setClipboardText(const std::string&) {}

}  // namespace callvane
