#pragma once

#include <QWebEnginePage>
#include <functional>

namespace callvane {

// A page that shows no script dialogs while silent (alert, confirm and prompt answer as if
// dismissed; console lines are dropped) and opens no new windows: it asks its owner, and the
// window is refused whatever the answer, as there is nowhere to show it.
class SilentWebEnginePage : public QWebEnginePage {
 public:
  SilentWebEnginePage(QWebEngineProfile* profile, QObject* parent = nullptr);

  void setSilent(bool silent) { silent_ = silent; }
  bool silent() const { return silent_; }

  // Called when the page asks for a new window.
  std::function<void()> onNewWindow;

 protected:
  void javaScriptAlert(const QUrl& origin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
  bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& default_value,
                        QString* result) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  bool silent_ = false;
};

}  // namespace callvane
