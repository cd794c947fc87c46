#pragma once

#include <cstdint>
#include <map>

#include "extended/ExtendedControls.h"
#include "platform/headless/HeadlessFormView.h"

namespace callvane {

// The extended information window without a display: every property kept, backgrounds too.
class HeadlessExtendedView : public HeadlessFormView<ExtendedControl, ExtendedView> {
 public:
  void setBackColor(ExtendedControl c, std::uint32_t bgr) override { back_[c] = bgr; }
  std::uint32_t backColor(ExtendedControl c) const override {
    auto it = back_.find(c);
    return it == back_.end() ? 0 : it->second;
  }

 private:
  std::map<ExtendedControl, std::uint32_t> back_;
};

}  // namespace callvane
