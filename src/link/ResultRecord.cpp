#include "link/ResultRecord.h"

#include <system_error>

#include "app/Application.h"
#include "app/DebugLog.h"
#include "app/ProgramState.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFiles.h"
#include "platform/Timer.h"
#include "platform/WindowSystem.h"

namespace callvane {

std::string TrimSpaces(std::string_view value) {
  const auto first = value.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = value.find_last_not_of(' ');
  return std::string(value.substr(first, last - first + 1));
}

std::string OneFieldValue(std::string_view value) {
  std::string out(value);
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '|') c = ' ';
  return out;
}

ResultRecord::ResultRecord(ProgramState& state, const DebugLog& log, WindowSystem& windows,
                           std::filesystem::path folder, Dialogs* dialogs, Timer* timeout)
    : state_(state),
      log_(log),
      windows_(windows),
      folder_(std::move(folder)),
      dialogs_(dialogs),
      timeout_(timeout) {}

ResultRecord::ResultRecord(Application& app)
    : ResultRecord(app.state, app.log, app.platform.windows, {}, &app.platform.dialogs, &app.main.Timer1) {}

std::filesystem::path ResultRecord::filePath() const {
  return folder_.empty() ? std::filesystem::path(kFileName) : folder_ / kFileName;
}

void ResultRecord::LogRecordAppend(std::string_view value) {
  // The producer wrote the first field itself: it is one value like the others.
  if (state_.LookupRecord != built_) state_.LookupRecord = OneFieldValue(state_.LookupRecord);
  state_.LookupRecord += '|';
  state_.LookupRecord += TrimSpaces(OneFieldValue(value));
  built_ = state_.LookupRecord;
  log_.TimedDebugWrite("LogRecordAppend ", state_.LookupRecord);
}

bool ResultRecord::WriteRecordFile(std::filesystem::path& old_copy) const {
  // The new file replaces the old one whole in one step, so a reader that acts on an earlier
  // notice never finds the file missing or half written, and no older line survives. The
  // temporary file is made exclusively (never through a planted link); a new file is private.
  // The record is only a hand-off: it is not pushed to the disk before Logger32 is told, and
  // the old one is removed after.
  return SwapInProgramFileKeepingOld(filePath(), Utf8ToAnsi(state_.LookupRecord) + "\r\n", old_copy);
}

bool ResultRecord::HandOffRecord(std::string_view tag) {
  // Whatever the producer set, the file holds one line.
  for (char& c : state_.LookupRecord)
    if (c == '\r' || c == '\n') c = ' ';
  std::filesystem::path old_copy;
  if (!WriteRecordFile(old_copy)) {
    EndUnanswered();
    return false;
  }
  told_not_written_ = false;
  const std::uint32_t message = windows_.registerWindowMessage(kLogger32Message);
  log_.TimedDebugWrite("Posted 20,0 to Logger32 ", tag);
  if (message != 0) NotifyLogger32(message);
  if (!RemoveSwappedOut(filePath(), old_copy))
    log_.TimedDebugWrite("LookupDatReplacedMeanwhile ", filePath().string());
  return true;
}

void ResultRecord::NotifyLogger32(std::uint32_t message) {
  // The window found last time serves until a post to it fails (that Logger32 has closed):
  // then it is looked for again.
  if (logger32_ != 0 && windows_.postMessage(logger32_, message, kLookupDoneWParam, 0)) return;
  logger32_ = windows_.findWindow(kLogger32Title);
  // Logger32 not running: the file stays for it and the message reaches nobody.
  if (logger32_ != 0 && !windows_.postMessage(logger32_, message, kLookupDoneWParam, 0)) logger32_ = 0;
}

void ResultRecord::EndUnanswered() {
  std::error_code ec;
  std::filesystem::path where = std::filesystem::absolute(filePath(), ec);
  if (ec) where = filePath();
  log_.TimedDebugWrite("LookupDatNotWritten ", where.string());
  // The request cannot be answered; the next one must find no lookup open and no timeout running.
  state_.DoingLookup = false;
  state_.SearchString.clear();
  if (timeout_ != nullptr) timeout_->setEnabled(false);
  if (told_not_written_ || dialogs_ == nullptr) return;
  told_not_written_ = true;
  dialogs_->messageBox("The lookup result could not be written to " + where.string() +
                           "\r\nLogger32 gets no answer until that file can be written.",
                       Dialogs::Buttons::Ok, Dialogs::Icon::Critical, "Callvane");
}

}  // namespace callvane
