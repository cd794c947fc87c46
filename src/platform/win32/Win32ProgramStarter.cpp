#include "platform/win32/Win32ProgramStarter.h"

#include "platform/win32/WideText.h"

// After the program's headers: the system's macros share their names.
#include <windows.h>

namespace callvane {
namespace {

// One argument as the C runtime's parser reads it back.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there each is doubled and the quote escaped.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // Before the closing quote too.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

std::wstring Win32ProgramStarter::CommandLine(const std::wstring& program,
                                              const std::vector<std::wstring>& args) {
  // The first word is read up to the next quote with no escapes; a path holds no quote.
  std::wstring line = L"\"" + program + L"\"";
  for (const std::wstring& arg : args) {
    line += L' ';
    AppendQuoted(line, arg);
  }
  return line;
}

bool Win32ProgramStarter::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const std::filesystem::path& working_folder) {
  // A plain file, never a folder or a link to something else.
  const DWORD attributes = GetFileAttributesW(program.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      program.wstring().find(L'"') != std::wstring::npos)
    return false;
  std::vector<std::wstring> wide;
  for (const std::string& arg : args) wide.push_back(Utf8ToWide(arg));
  std::wstring line = CommandLine(program.wstring(), wide);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const wchar_t* folder = working_folder.empty() ? nullptr : working_folder.c_str();
  const DWORD flags = CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT;
  // Out of this program's job where the job allows it, so ending this one ends nothing else.
  BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                                flags | CREATE_BREAKAWAY_FROM_JOB, nullptr, folder, &startup, &process);
  if (!started)
    started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, folder,
                             &startup, &process);
  if (!started) return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace callvane
