#pragma once

#include <httplib.h>

#include <atomic>
#include <string>

namespace qrzstub {

// The update server: "/files/Callvane.txt" names the newest version (no line break). Without a
// version to serve it answers 404 with a page, as a server without the file would. Any other
// "/files/NAME" is the file NAME of the files folder (the installer, the archive and their
// ".minisig" signatures, made by a test or the demo), 404 when missing.
// GET /stub/update-stats counts the version file's and the other files' fetches.
class UpdateService {
 public:
  UpdateService(std::string version, std::string files_folder)
      : version_(std::move(version)), files_(std::move(files_folder)) {}
  void Register(httplib::Server& server);

 private:
  std::string version_;
  std::string files_;
  std::atomic<int> version_fetches_{0};
  std::atomic<int> file_fetches_{0};
};

}  // namespace qrzstub
