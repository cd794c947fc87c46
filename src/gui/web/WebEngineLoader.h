#pragma once

#include <filesystem>
#include <string>

#include "gui/web/WebEngineModule.h"

namespace callvane {

// Loads the browser engine's module once per run and gives its factory. The module is looked
// for next to the executable (a build tree), then in ../lib/callvane (an installed tree). Null
// when it cannot be loaded; why is in error.
WebEngineFactory LoadWebEngine(std::string& error);
// Any symbol the module exports, from the same single load.
void* LoadWebEngineSymbol(const char* name, std::string& error);

// The places the module is looked for, in order.
std::filesystem::path WebEngineModuleBesideProgram();
std::filesystem::path WebEngineModuleInstalled();

}  // namespace callvane
