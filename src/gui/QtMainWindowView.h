#pragma once

#include "app/MainWindowControls.h"
#include "gui/QtFormView.h"

class QWidget;

namespace callvane {

// The main window on Qt: every control of its four faces and its menu bar. The presenter
// decides what shows where; this only makes the widgets.
class QtMainWindowView : public QtFormView<MainControl> {
 public:
  QtMainWindowView();

  // The area the embedded browser fills, at the place of WebBrowser1.
  QWidget* browserHost() const;
};

}  // namespace callvane
