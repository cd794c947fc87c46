#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "extended/ExtendedControls.h"
#include "gui/QtFormView.h"

class QPlainTextEdit;

namespace callvane {

// The extended information window on Qt: labels, text boxes, buttons, the "Find map by:"
// frame, the status line, the menus and the place where its browser is made.
class QtExtendedView : public QtFormView<ExtendedControl, ExtendedView> {
 public:
  QtExtendedView();

  void setBackColor(ExtendedControl c, std::uint32_t bgr) override;
  std::uint32_t backColor(ExtendedControl c) const override;
  // The address label is a multi-line box: what the user typed there counts.
  void setText(ExtendedControl c, const std::string& text) override;
  std::string text(ExtendedControl c) const override;

  // The area the window's browser fills.
  QWidget& browserHost() const;

 private:
  QPlainTextEdit* address_label_ = nullptr;
  std::map<ExtendedControl, std::uint32_t> back_;
};

}  // namespace callvane
