#pragma once

#include <vector>

#include "platform/OutputFolders.h"

namespace callvane {

// OutputFolders over NtCreateFile with a folder handle as the root of every name: each step
// opens one component relative to a folder already held, never a whole path, and opens a
// reparse point (symbolic link, junction) as itself so it can be refused. A new file is
// written under a unique hidden name and renamed over its final name, relative to the same
// folder handle, when it is committed; left uncommitted, it is deleted through its handle.
class Win32OutputFolders : public OutputFolders {
 public:
  Win32OutputFolders() = default;
  ~Win32OutputFolders() override;
  Win32OutputFolders(const Win32OutputFolders&) = delete;
  Win32OutputFolders& operator=(const Win32OutputFolders&) = delete;

  std::optional<Folder> openRoot(const std::string& path) override;
  Result openFolder(Folder parent, const std::string& name, Folder& folder) override;
  Result createFile(Folder folder, const std::string& name, std::unique_ptr<File>& file) override;
  void closeAll() override;

  // A name the system would take as one plain component, exactly as written: no separator,
  // stream (":"), wildcard or control character, not "." or "..", no trailing dot or blank
  // (Win32 would drop those and reach another file).
  static bool IsPlainComponent(const std::wstring& name);

 private:
  Folder remember(void* handle);
  void* handle(Folder folder) const;

  std::vector<void*> handles_;
  unsigned temporaryCounter_ = 0;
};

}  // namespace callvane
