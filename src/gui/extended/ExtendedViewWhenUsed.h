#pragma once

#include <cstdint>

#include "gui/ViewWhenUsed.h"
#include "gui/extended/QtExtendedView.h"

namespace callvane {

// The extended information window, made when the presenter first uses it.
class ExtendedViewWhenUsed : public ViewWhenUsed<QtExtendedView, ExtendedControl, ExtendedView> {
 public:
  void setBackColor(ExtendedControl c, std::uint32_t bgr) override { real().setBackColor(c, bgr); }
  std::uint32_t backColor(ExtendedControl c) const override { return self().backColor(c); }
  // Asked for when the window's browser is made, which needs the window.
  QWidget& browserHost() { return real().browserHost(); }
};

}  // namespace callvane
