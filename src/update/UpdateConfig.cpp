/*
 * Turns the text of Update.cfg into the folder and addresses the download window works with. Parse
 * goes by line position, copies what it keeps, and on a bad count stops with the fields read so
 * far.
 */
#include "update/UpdateConfig.h"

#include <algorithm>
#include <charconv>

namespace callvane {

namespace {

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

UpdateConfig UpdateConfig::Parse(std::string_view text) {
  UpdateConfig config;
  const std::vector<std::string_view> lines = Lines(text);
  bool stopped = false;
  for (std::size_t i = 0; i < lines.size() && i < static_cast<std::size_t>(kMaxLines) && !stopped; ++i) {
    const std::string_view line = lines[i];
    if (i == 0) continue;
    if (i == 1) {
      config.StorageDir = std::string(line);
    } else if (i == 2) {
      int n = 0;
      const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), n);
      // The whole line must be a number that fits an int: "2" passes, "2 " and "two" stop the
      // reading.
      if (ec != std::errc() || end != line.data() + line.size()) {
        stopped = true;
        continue;
      }
      config.NumofFiles = n;
    } else if (static_cast<int>(config.DownloadUrls.size()) <= kMaxFiles) {
      config.DownloadUrls.emplace_back(line);
    }
  }
  config.complete = !stopped && lines.size() >= 3 && lines.size() <= static_cast<std::size_t>(kMaxLines);
  // A count of 9 with two addresses becomes 2, a negative one 0. Slot 0 keeps the upper bound from
  // falling below 0.
  config.NumofFiles = std::clamp(config.NumofFiles, 0, static_cast<int>(config.DownloadUrls.size()) - 1);
  return config;
}

}  // namespace callvane
