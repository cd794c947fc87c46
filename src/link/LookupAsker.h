#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/WindowSystem.h"

namespace callvane {

class EventLoop;

// What callvane-lookup needs of the platform it runs on.
class LookupAskerPlatform {
 public:
  // An instant on the clock files are stamped with: a file written after it is never older.
  using Stamp = std::int64_t;

  virtual ~LookupAskerPlatform() = default;
  // How the user starts the answering program, for messages ("callvane", "Callvane.exe").
  virtual std::string callvaneName() const = 0;
  // Why no Callvane window can be reached at all; empty when the link can be tried.
  virtual std::string unreachable() = 0;
  // Holds the link for this asker alone until the hold is dropped, waiting for another asker
  // until the deadline; nothing, with the reason, when it cannot be had.
  virtual std::shared_ptr<void> holdLink(std::chrono::steady_clock::time_point deadline,
                                         std::string& why) = 0;
  // Opened on first use, once the link is held: a waiting asker has no window of its own.
  virtual EventLoop& loop() = 0;
  virtual WindowSystem& windows() = 0;
  virtual Stamp now() const = 0;
  // The folder the answering program writes Lookup.dat in; nothing, with the reason, when
  // it cannot be known.
  virtual std::optional<std::filesystem::path> folderOf(WindowHandle callvane, std::string& why) = 0;
  // The whole file when it is a plain file written no earlier than asked and at most
  // max_bytes long; nothing, with the reason, otherwise.
  virtual std::optional<std::string> readRecord(const std::filesystem::path& file, Stamp asked,
                                                std::size_t max_bytes, std::string& why) = 0;
};

// The command callvane-lookup: sends the call sign to the running Callvane as Logger32 does,
// waits for the "Logger32 1" notice and prints the first line of Lookup.dat in UTF-8.
// args are the arguments after the program name (UTF-8); returns the exit status.
int RunLookupAsker(const std::vector<std::string>& args, LookupAskerPlatform& platform, std::ostream& out,
                   std::ostream& err);

}  // namespace callvane
