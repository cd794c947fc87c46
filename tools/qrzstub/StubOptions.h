#pragma once

#include <string>

namespace qrzstub {

// What the stub service is started with (command line of qrz-stub).
struct StubOptions {
  int port = 0;  // 0: any free port
  std::string user = "demo";
  std::string password = "demo-password";
  // A user message added to every XML reply when not empty.
  std::string message;
  // The newest version the update server names; empty: no version file.
  std::string update_version;
  // The folder whose files the update server serves under /files/; empty: none.
  std::string update_files;
};

}  // namespace qrzstub
