#include "gui/web/WebEngineLoader.h"

#include <dlfcn.h>

#include <system_error>

namespace callvane {
namespace {

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

std::filesystem::path WebEngineModuleBesideProgram() {
  return ProgramFolder() / kWebEngineModuleName;
}

std::filesystem::path WebEngineModuleInstalled() {
  return (ProgramFolder() / ".." / "lib" / "callvane" / kWebEngineModuleName).lexically_normal();
}

WebEngineFactory LoadWebEngine(std::string& error) {
  static WebEngineFactory factory = nullptr;
  static std::string why;
  static bool tried = false;
  if (!tried) {
    tried = true;
    std::error_code ec;
    std::filesystem::path module = WebEngineModuleBesideProgram();
    if (!std::filesystem::is_regular_file(module, ec)) module = WebEngineModuleInstalled();
    // Every symbol now, so that a module out of step fails here with a reason, not later.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = dlerror();
      why = reason != nullptr ? reason : module.string() + ": cannot be loaded";
    } else if (void* symbol = dlsym(handle, kWebEngineFactory)) {
      factory = reinterpret_cast<WebEngineFactory>(symbol);
    } else {
      why = module.string() + ": no " + kWebEngineFactory;
    }
  }
  error = why;
  return factory;
}

}  // namespace callvane
