#include "gui/QtShell.h"

#include <QDesktopServices>
#include <QUrl>

namespace callvane {

bool QtShell::open(const std::string& target) {
  // Only whole addresses: a bare word is never taken for a program or a file to run.
  const QUrl url(QString::fromStdString(target), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace callvane
