#include "UpdateService.h"

namespace qrzstub {

void UpdateService::Register(httplib::Server& server) {
  server.Get("/files/Callvane.txt", [this](const httplib::Request&, httplib::Response& res) {
    ++version_fetches_;
    if (version_.empty()) {
      res.status = 404;
      res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
      return;
    }
    res.set_content(version_, "text/plain");
  });
  server.Get("/stub/update-stats", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content("version_fetches=" + std::to_string(version_fetches_.load()) + "\n", "text/plain");
  });
}

}  // namespace qrzstub
