/*
 * Reads one password line, from the console as wide characters without echo, or from redirected
 * standard input as it comes. Both ways drop the line end; no value means that input ended before
 * any text, while an empty line gives an empty string.
 */
#include "main/win32/ConsolePassword.h"

#include <windows.h>

#include <iostream>

#include "platform/win32/WideText.h"

namespace callvane {

std::optional<std::string> ReadConsolePasswordLine(const std::string& prompt, std::ostream& err) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails for a pipe or file, which selects the plain path below.
  if (in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode)) {
    err << prompt << std::flush;
    SetConsoleMode(in, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
    std::wstring line;
    wchar_t buffer[256];
    bool ended = false;
    // A call returns at most 256 characters, so a longer line is gathered over several.
    for (;;) {
      DWORD got = 0;
      if (!ReadConsoleW(in, buffer, 256, &got, nullptr) || got == 0) break;
      line.append(buffer, got);
      if (line.find(L'\n') != std::wstring::npos) {
        ended = true;
        break;
      }
    }
    SetConsoleMode(in, mode);
    err << "\n";
    if (!ended && line.empty()) return std::nullopt;
    if (const auto end = line.find_first_of(L"\r\n"); end != std::wstring::npos) line.resize(end);
    std::string text = WideToUtf8(line);
    SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
    return text;
  }
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace callvane
