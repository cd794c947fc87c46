#pragma once

#include <vector>

#include "platform/OutputFolders.h"

namespace callvane {

// OutputFolders over openat(2) with O_NOFOLLOW at every step. A new file takes its final
// name at once when nothing has it (O_EXCL); otherwise it is written under a unique hidden
// name and renamed over the old one.
class PosixOutputFolders : public OutputFolders {
 public:
  PosixOutputFolders() = default;
  ~PosixOutputFolders() override;
  PosixOutputFolders(const PosixOutputFolders&) = delete;
  PosixOutputFolders& operator=(const PosixOutputFolders&) = delete;

  std::optional<Folder> openRoot(const std::string& path) override;
  Result openFolder(Folder parent, const std::string& name, Folder& folder) override;
  Result createFile(Folder folder, const std::string& name, std::unique_ptr<File>& file) override;
  void closeAll() override;

 private:
  Folder remember(int fd);
  int fd(Folder folder) const;

  std::vector<int> fds_;
  unsigned temporaryCounter_ = 0;
};

}  // namespace callvane
