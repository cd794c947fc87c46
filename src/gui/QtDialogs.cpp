/*
 * Translates the program's dialog requests into Qt's modal boxes and turns the results back into
 * the program's own types. Texts pass through ToLineFeeds on their way into a message box, and
 * colours are unpacked and packed again around the colour picker.
 */
#include "gui/QtDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QMessageBox>

namespace callvane {
namespace {

QMessageBox::Icon ToQtIcon(Dialogs::Icon icon) {
  switch (icon) {
    case Dialogs::Icon::Information:
      return QMessageBox::Information;
    case Dialogs::Icon::Exclamation:
      return QMessageBox::Warning;
    case Dialogs::Icon::Critical:
      return QMessageBox::Critical;
    case Dialogs::Icon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

// A CR becomes LF and swallows an LF right after it, so CR LF counts as one break: "a\r\n\rb"
// gives "a\n\nb". A lone LF passes unchanged.
std::string ToLineFeeds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

Dialogs::Answer QtDialogs::messageBox(const std::string& text, Buttons buttons, Icon icon,
                                      const std::string& title) {
  QMessageBox box(ToQtIcon(icon), QString::fromStdString(title), QString::fromStdString(ToLineFeeds(text)));
  // Plain text keeps Qt from reading markup characters in a message as rich text.
  box.setTextFormat(Qt::PlainText);
  // Shown in front of every window, the topmost main window included.
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  switch (buttons) {
    case Buttons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case Buttons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case Buttons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
  }
  const int result = box.exec();
  switch (result) {
    case QMessageBox::Cancel:
      return Answer::Cancel;
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    default:
      break;
  }
  // Closed from its frame: OK, or Cancel/No where the box offers it.
  if (result == QMessageBox::Ok) return Answer::Ok;
  if (buttons == Buttons::OkCancel) return Answer::Cancel;
  if (buttons == Buttons::YesNo) return Answer::No;
  return Answer::Ok;
}

// Colours carry red in the low byte, then green, then blue: 0xFF8000 is red 0, green 128, blue
// 255. The result is packed the same way, with the top byte zero.
std::optional<std::uint32_t> QtDialogs::chooseColor(std::uint32_t initial) {
  const QColor start(static_cast<int>(initial & 0xFF), static_cast<int>((initial >> 8) & 0xFF),
                     static_cast<int>((initial >> 16) & 0xFF));
  const QColor chosen = QColorDialog::getColor(start);
  // Cancelling the picker yields an invalid colour, which becomes no value, so the caller can tell
  // it from a choice of black.
  if (!chosen.isValid()) return std::nullopt;
  return static_cast<std::uint32_t>(chosen.red()) | (static_cast<std::uint32_t>(chosen.green()) << 8) |
         (static_cast<std::uint32_t>(chosen.blue()) << 16);
}

void QtDialogs::setClipboardText(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

}  // namespace callvane
