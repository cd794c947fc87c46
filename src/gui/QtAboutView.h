#pragma once

#include "app/AboutWindow.h"
#include "gui/QtFormView.h"

namespace callvane {

// The About window on Qt: five labels, two of them links.
class QtAboutView : public QtFormView<AboutControl> {
 public:
  QtAboutView();
};

}  // namespace callvane
