#include "link/ResultRecord.h"

#include <fstream>
#include <system_error>

#include "app/Application.h"
#include "app/DebugLog.h"
#include "app/ProgramState.h"
#include "platform/CodePage.h"
#include "platform/WindowSystem.h"

namespace callvane {

std::string TrimSpaces(std::string_view value) {
  const auto first = value.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = value.find_last_not_of(' ');
  return std::string(value.substr(first, last - first + 1));
}

ResultRecord::ResultRecord(ProgramState& state, const DebugLog& log, WindowSystem& windows,
                           std::filesystem::path folder)
    : state_(state), log_(log), windows_(windows), folder_(std::move(folder)) {}

ResultRecord::ResultRecord(Application& app) : ResultRecord(app.state, app.log, app.platform.windows) {}

std::filesystem::path ResultRecord::filePath() const {
  return folder_.empty() ? std::filesystem::path(kFileName) : folder_ / kFileName;
}

void ResultRecord::LogRecordAppend(std::string_view value) {
  state_.LookupRecord += '|';
  state_.LookupRecord += TrimSpaces(value);
  log_.TimedDebugWrite("LogRecordAppend ", state_.LookupRecord);
}

bool ResultRecord::WriteRecordFile() const {
  const std::filesystem::path path = filePath();
  std::filesystem::path temp = path;
  temp += ".tmp";
  std::error_code ec;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    const std::string line = Utf8ToAnsi(state_.LookupRecord) + "\r\n";
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.close();
    if (out.fail()) {
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  // The new file replaces the old one whole in one step, so a reader that acts on an earlier
  // notice never finds the file missing or half written, and no older line survives.
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

bool ResultRecord::HandOffRecord(std::string_view tag) {
  if (!WriteRecordFile()) return false;
  const WindowHandle logger32 = windows_.findWindow(kLogger32Title);
  const std::uint32_t message = windows_.registerWindowMessage(kLogger32Message);
  log_.TimedDebugWrite("Posted 20,0 to Logger32 ", tag);
  // Logger32 not running: the file stays for it and the message reaches nobody.
  if (logger32 != 0 && message != 0) windows_.postMessage(logger32, message, kLookupDoneWParam, 0);
  return true;
}

}  // namespace callvane
