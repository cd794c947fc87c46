#pragma once

#include <cstdint>

#include "app/FormView.h"
#include "app/MainWindowControls.h"

namespace callvane {

inline constexpr std::uint32_t kRed = 0x0000FF;
inline constexpr std::uint32_t kBlue = 0xFF0000;

// The main window's controls as designed: places and sizes, fixed captions, tooltips, colours
// and which are shown. The browser row and the panels stand outside the compact window until a
// layout brings them in.
void ApplyMainWindowDesign(FormView<MainControl>& view);

}  // namespace callvane
