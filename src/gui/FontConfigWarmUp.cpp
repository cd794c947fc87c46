#include "gui/FontConfigWarmUp.h"

#include <fontconfig/fontconfig.h>

namespace callvane {

// Qt's font database asks fontconfig for the same configuration later and finds it loaded.
FontConfigWarmUp::FontConfigWarmUp() : thread_([] { FcInit(); }) {}

FontConfigWarmUp::~FontConfigWarmUp() {
  wait();
}

void FontConfigWarmUp::wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace callvane
