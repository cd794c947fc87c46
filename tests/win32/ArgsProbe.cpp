// A program that tells what it was started with: its working folder and each argument as the
// Windows programs read them (CommandLineArguments), written length-prefixed to the file named
// by CALLVANE_PROBE_OUT, under a temporary name first so a reader sees it whole.
#include <filesystem>
#include <fstream>
#include <string>

#include "main/win32/WideArgs.h"

int main() {
  const auto out = callvane::EnvironmentValue(L"CALLVANE_PROBE_OUT");
  if (!out) return 2;
  const std::filesystem::path path = callvane::PathFromUtf8(*out);
  const std::filesystem::path temporary = path.string() + ".part";
  {
    std::ofstream file(temporary, std::ios::binary);
    const std::string cwd = callvane::PathToUtf8(std::filesystem::current_path());
    file << cwd.size() << ':' << cwd << '\n';
    for (const std::string& arg : callvane::CommandLineArguments()) file << arg.size() << ':' << arg << '\n';
  }
  std::filesystem::rename(temporary, path);
  return 0;
}
