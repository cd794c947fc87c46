/*
 * Serves a version text and the files of one folder over HTTP, and counts fetches in atomics
 * because httplib runs handlers on several threads.
 */
#include "UpdateService.h"

#include <fstream>
#include <iterator>

namespace qrzstub {

namespace {

// Refusing a leading dot rules out "..", and refusing slashes and backslashes keeps the name
// inside the folder.
bool PlainName(const std::string& name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

void NotFound(httplib::Response& res) {
  res.status = 404;
  res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
}

}  // namespace

void UpdateService::Register(httplib::Server& server) {
  // Registered before the general pattern, which also matches this path; httplib takes the first
  // match.
  server.Get("/files/Callvane.txt", [this](const httplib::Request&, httplib::Response& res) {
    ++version_fetches_;
    if (version_.empty()) return NotFound(res);
    res.set_content(version_, "text/plain");
  });
  server.Get(R"(/files/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    ++file_fetches_;
    // An empty folder setting would otherwise turn the path into one at the file system's root.
    if (files_.empty() || !PlainName(name)) return NotFound(res);
    std::ifstream in(files_ + "/" + name, std::ios::binary);
    if (!in) return NotFound(res);
    res.set_content(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                    "application/octet-stream");
  });
  server.Get("/stub/update-stats", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content("version_fetches=" + std::to_string(version_fetches_.load()) + "\n", "text/plain");
  });
}

}  // namespace qrzstub
