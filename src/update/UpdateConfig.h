#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace callvane {

// What the download window takes from Update.cfg: line 1 is skipped, line 2 is the program
// folder, line 3 the number of files, line 4 onward their addresses.
struct UpdateConfig {
  std::string StorageDir;
  int NumofFiles = 0;
  // Slot 0 unused, as the window numbers them; at most kMaxFiles addresses follow.
  std::vector<std::string> DownloadUrls{std::string()};
  // False when the file stopped early (line 3 not a number, too many lines): what was read
  // up to there is kept.
  bool complete = false;

  static constexpr int kMaxFiles = 5;
  static constexpr int kMaxLines = 8;

  // Lines end with CR LF (a bare LF is taken too). NumofFiles never exceeds the addresses read.
  static UpdateConfig Parse(std::string_view text);
};

}  // namespace callvane
