/*
 * Turns the Windows wide-character command line, environment and module path into the UTF-8
 * strings and paths the entry points work with. Each function stands alone and shares no state.
 */
#include "main/win32/WideArgs.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/win32/WideText.h"

namespace callvane {

std::vector<std::string> CommandLineArguments() {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(WideToUtf8(argv[i]));
  LocalFree(argv);
  return args;
}

std::optional<std::string> EnvironmentValue(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  // The sizing call counts the terminator, so 0 means unset and 1 means empty.
  if (size <= 1) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD got = GetEnvironmentVariableW(name, value.data(), size);
  // Success now returns the length without the terminator; a value that grew since the sizing call
  // gives got >= size and counts as absent.
  if (got == 0 || got >= size) return std::nullopt;
  value.resize(got);
  return WideToUtf8(value);
}

std::filesystem::path ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (got == 0) return std::filesystem::current_path();
    // A truncated path returns the full buffer size, so 260 of 260 means retry with 520.
    if (got < path.size()) {
      path.resize(got);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path();
}

std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(Utf8ToWide(text));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  return WideToUtf8(path.wstring());
}

}  // namespace callvane
