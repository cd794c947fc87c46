/*
 * Resolves symbols from the browser engine's shared object with dlopen and dlsym, at paths built
 * from the running executable's own folder. The first request decides the outcome for the run: the
 * handle or the failure text stays in function statics, and later requests use that handle or get
 * the same reason again. The typed factory request is a cast over the general symbol lookup.
 */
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
  // Folds the dots in the text of the path without touching the disk: a program in /opt/x/bin
  // gives /opt/x/lib/callvane.
  return (ProgramFolder() / ".." / "lib" / "callvane" / kWebEngineModuleName).lexically_normal();
}

void* LoadWebEngineSymbol(const char* name, std::string& error) {
  static std::filesystem::path module;
  static void* handle = nullptr;
  static std::string why;
  static bool tried = false;
  if (!tried) {
    // Set before the attempt, so a failed load is not tried again. The handle is never closed
    // here, which keeps the symbols handed out valid.
    tried = true;
    std::error_code ec;
    module = WebEngineModuleBesideProgram();
    if (!std::filesystem::is_regular_file(module, ec)) module = WebEngineModuleInstalled();
    // Every symbol now, so that a module out of step fails here with a reason, not later.
    handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      // The text is copied into why because a later dl call may overwrite dlerror's buffer.
      const char* reason = dlerror();
      why = reason != nullptr ? reason : module.string() + ": cannot be loaded";
    }
  }
  if (handle == nullptr) {
    error = why;
    return nullptr;
  }
  if (void* symbol = dlsym(handle, name)) return symbol;
  error = module.string() + ": no " + name;
  return nullptr;
}

WebEngineFactory LoadWebEngine(std::string& error) {
  return reinterpret_cast<WebEngineFactory>(LoadWebEngineSymbol(kWebEngineFactory, error));
}

}  // namespace callvane
