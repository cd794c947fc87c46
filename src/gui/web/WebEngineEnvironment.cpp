#include "gui/web/WebEngineEnvironment.h"

#include <unistd.h>

#include <QLoggingCategory>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace callvane {
namespace {

bool HasGpuDevice() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) return true;
  }
  return false;
}

}  // namespace

void PrepareWebEngineEnvironment() {
  // The engine lists its start-up parameters at the info level on every start; QT_LOGGING_RULES
  // still turns them on.
  QLoggingCategory::setFilterRules("qt.webenginecontext.info=false");
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  if (!HasGpuDevice()) {
    const char* set = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    std::string flags = set == nullptr ? "" : set;
    if (flags.find("--disable-gpu") == std::string::npos) {
      flags += flags.empty() ? "--disable-gpu" : " --disable-gpu";
      setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    }
  }
}

}  // namespace callvane
