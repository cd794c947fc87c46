#pragma once

#include <httplib.h>

#include <atomic>
#include <string>

namespace qrzstub {

// The update server: "/files/Callvane.txt" names the newest version (no line break). Without a
// version to serve it answers 404 with a page, as a server without the file would.
// GET /stub/update-stats counts the version file's fetches.
class UpdateService {
 public:
  explicit UpdateService(std::string version) : version_(std::move(version)) {}
  void Register(httplib::Server& server);

 private:
  std::string version_;
  std::atomic<int> version_fetches_{0};
};

}  // namespace qrzstub
