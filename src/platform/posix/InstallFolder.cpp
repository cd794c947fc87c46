/*
 * Finds the running executable's folder through /proc and tests it step by step; the first
 * obstacle supplies the message, and an empty string means that none was found.
 */
#include "platform/posix/InstallFolder.h"

#include <unistd.h>

#include <system_error>

namespace callvane {

std::string WhyNotSelfUpdating(const std::filesystem::path& program_folder) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "Callvane cannot tell where it is installed, so it does not update itself.";
  // For /usr/local/bin/x this is /usr/local/bin, which the prefix test matches; /usr2/bin does not
  // match because of the closing slash.
  const std::filesystem::path dir = exe.parent_path();
  // Under /usr only a package puts programs (even where root could write).
  const bool system_folder = dir.string().rfind("/usr/", 0) == 0;
  if (system_folder || access(dir.c_str(), W_OK) != 0)
    return "This copy was installed by a package (in " + dir.string() + "): your package manager updates it.";
  // Compares the folders themselves, not their spelling, so a path through a symbolic link still
  // matches.
  if (!std::filesystem::equivalent(dir, program_folder, ec) || ec)
    return "This copy runs from " + dir.string() + ", not from its program folder " +
           program_folder.string() +
           ", so it cannot update itself there: install the new version as this one was installed.";
  return "";
}

}  // namespace callvane
