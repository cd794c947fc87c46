#pragma once

#include <string>
#include <string_view>

namespace callvane {

// The core's UTF-8 text at the Windows calls: UTF-16 for the wide functions, the system's
// ANSI code page for the ones the link names ("A" functions).
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
std::string Utf8ToSystemAnsi(std::string_view text);

// The system's description of an error number (GetLastError), on one line; module is the
// DLL whose messages to look in, or null for the system's own.
std::string SystemErrorText(unsigned long error, const wchar_t* module = nullptr);

}  // namespace callvane
