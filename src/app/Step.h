#pragma once

#include <exception>

namespace callvane {

// Start-up, shutdown and the event handlers run with errors ignored step by step: a step
// that fails is skipped and the next one runs.
template <typename F>
void Step(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

}  // namespace callvane
