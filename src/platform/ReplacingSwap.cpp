// Swapping a file in where the file system cannot exchange two names: the replacement keeps the
// same promises, and no old content is left to remove.
#include "platform/ProgramFiles.h"

namespace callvane {

bool SwapInProgramFileKeepingOld(const std::filesystem::path& file, std::string_view content,
                                 std::filesystem::path& old_copy, std::string* error) {
  old_copy.clear();
  return ReplaceProgramFile(file, content, error);
}

bool RemoveSwappedOut(const std::filesystem::path&, const std::filesystem::path&) {
  return true;
}

}  // namespace callvane
