/*
 * Puts the silent switch in front of Qt's handling of script dialogs and console lines, and turns
 * down requests for new windows in either mode.
 */
#include "gui/web/SilentWebEnginePage.h"

namespace callvane {

SilentWebEnginePage::SilentWebEnginePage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {}

void SilentWebEnginePage::javaScriptAlert(const QUrl& origin, const QString& message) {
  if (!silent_) QWebEnginePage::javaScriptAlert(origin, message);
}

bool SilentWebEnginePage::javaScriptConfirm(const QUrl& origin, const QString& message) {
  // False is the answer a script gets when the user presses Cancel.
  return silent_ ? false : QWebEnginePage::javaScriptConfirm(origin, message);
}

bool SilentWebEnginePage::javaScriptPrompt(const QUrl& origin, const QString& message,
                                           const QString& default_value, QString* result) {
  // When silent, result is left untouched; false alone tells the script that the prompt was
  // cancelled.
  return silent_ ? false : QWebEnginePage::javaScriptPrompt(origin, message, default_value, result);
}

void SilentWebEnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                                   const QString& message, int line, const QString& source) {
  if (!silent_) QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
}

QWebEnginePage* SilentWebEnginePage::createWindow(WebWindowType) {
  // The owner is told first. Returning null then leaves the engine without a page to open the
  // window in.
  if (onNewWindow) onNewWindow();
  return nullptr;
}

}  // namespace callvane
