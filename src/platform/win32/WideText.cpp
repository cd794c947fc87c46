/*
 * Converts text between UTF-8, UTF-16 and the system's ANSI code page, and turns Windows error
 * numbers into one line of UTF-8. Each conversion calls the system twice, first for the length and
 * then for the text; empty input or a failed first call gives an empty string.
 */
#include "platform/win32/WideText.h"

#include <windows.h>

namespace callvane {

std::wstring Utf8ToWide(std::string_view text) {
  if (text.empty()) return {};
  // The length is passed explicitly, so text needs no closing zero and none is counted in n.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string WideToUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

std::string Utf8ToSystemAnsi(std::string_view text) {
  // Goes by way of UTF-16, since Windows has no direct conversion between two code pages.
  const std::wstring wide = Utf8ToWide(text);
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

std::string SystemErrorText(unsigned long error, const wchar_t* module) {
  wchar_t* buffer = nullptr;
  // Messages may contain inserts such as %1, for which no arguments are given here, so they must
  // be left alone.
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                (module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
  // Finds the DLL only if it is already loaded; otherwise the system's own messages are used.
  HMODULE from = module != nullptr ? GetModuleHandleW(module) : nullptr;
  if (module != nullptr && from == nullptr)
    flags = (flags & ~FORMAT_MESSAGE_FROM_HMODULE) | FORMAT_MESSAGE_FROM_SYSTEM;
  // With ALLOCATE_BUFFER the system writes a pointer to its own buffer into this argument, to be
  // freed with LocalFree.
  const DWORD n = FormatMessageW(flags, from, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) text = WideToUtf8(std::wstring_view(buffer, n));
  if (buffer != nullptr) LocalFree(buffer);
  // "Access is denied.\r\n" becomes "Access is denied", ready to be put into a longer sentence.
  while (!text.empty() &&
         (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  if (text.empty()) text = "Windows error " + std::to_string(error);
  return text;
}

}  // namespace callvane
