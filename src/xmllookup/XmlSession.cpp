/*
 * Prepares the program for lookups: it reads the lookup type, the credentials and the stored
 * session key, and logs in when that key is missing, undated or too old. The login reply goes to
 * the ProcessXMLReply callback, which must be set beforehand, or the reply is fetched and goes no
 * further. Around this, RequestScope and BeginRequest mark where one request starts and ends, and
 * the limits on renewals, repeats and message boxes count within it. Passwords and keys are
 * registered with the debug log as they are read, before they are sent.
 */
#include "xmllookup/XmlSession.h"

#include <chrono>

#include "app/Application.h"
#include "app/StoredSecret.h"
#include "link/ResultRecord.h"
#include "platform/Clock.h"
#include "platform/DateTimeText.h"
#include "platform/Dialogs.h"
#include "platform/EventLoop.h"
#include "platform/InternetTransfer.h"
#include "platform/PercentEncode.h"
#include "platform/XmlDocument.h"
#include "xmllookup/ElementMask.h"
#include "xmllookup/XmlTexts.h"

namespace callvane {
namespace {

using namespace std::chrono_literals;
namespace t = xmltexts;

// Serves both as the default for a missing setting and as the marker for "nothing there". It is
// compared as text, so a stored value spelled this way counts as unset.
constexpr const char* kNotSet = "Not Set";
constexpr const char* kMask = "********";
// Renewal after more than this many hour boundaries since the key arrived.
constexpr long long kKeyLifetimeHours = 24;
// The wait for a user name checks this often between rounds of events.
constexpr auto kUserNamePoll = 20ms;

}  // namespace

XmlSession::XmlSession(Application& app, ResultRecord& record) : app_(app), record_(record) {}

// Leaves request_depth_ and request_open_ alone; the callers keep those two.
void XmlSession::ResetRequest() {
  renewals_ = 0;
  repeats_ = 0;
  stopped_ = false;
  told_transfer_failure_ = false;
}

// While a scope is alive the counts must go on. Otherwise they restart even if request_open_ is
// still true, as it is after a login that no lookup followed.
void XmlSession::BeginRequest() {
  if (request_depth_ > 0) return;
  ResetRequest();
  request_open_ = true;
}

// Only an outermost scope outside an open request resets the counts. Example: BeginRequest opens
// the request, the login scope inside initialize takes the depth from 0 to 1 and back without a
// reset, and the lookup scope that follows still sees the renewals already used.
XmlSession::RequestScope::RequestScope(XmlSession& session, Kind kind) : session_(session), kind_(kind) {
  if (session_.request_depth_++ == 0 && !session_.request_open_) {
    session_.ResetRequest();
    session_.request_open_ = true;
  }
}

// The outermost scope decides. A login leaves the request open so that the lookup after it shares
// its limits; a lookup nested in another scope only lowers the depth.
XmlSession::RequestScope::~RequestScope() {
  if (--session_.request_depth_ == 0 && kind_ == Kind::Lookup) session_.request_open_ = false;
}

void XmlSession::initialize() {
  ProgramState& state = app_.state;
  DebugLog& log = app_.log;
  // The flag is set on the last line, so a run cut short by shutdown does not count as done. Once
  // it is set, XMLServiceError is no longer cleared here either.
  if (state.InitializeDone) return;
  if (log.Debug) log.DebugWrite("initialize Start  -> ", "");
  state.LookupType = app_.settings.ReadIniValue("LookupType", kNotSet);
  if (state.LookupType == kNotSet) {
    Subsystems::Call(app_.subsystems.configureapp);
    // The first-run configuration ends the program.
    if (app_.platform.loop.quitting()) return;
  }
  XMLServiceError = false;
  if (state.LookupType == "HTTP") {
    state.HTTPUseExtendedData = SettingAsBool(app_.settings.ReadIniValue("HTTPUseExtendedData", "True"));
    state.UserName = app_.settings.ReadIniValue("HTTPUsername", kNotSet);
    const std::string stored = app_.settings.ReadIniValue("HTTPPassword", kNotSet);
    state.UserPassword = stored == kNotSet ? kNotSet : RevealStoredPassword(app_.platform.protector, stored);
    AddSecret(state.UserPassword);
    // A missing user name matters only with extended data on, a missing password in either case.
    // Unlike the XML branch, nothing here waits for the panel to be filled in.
    if ((state.UserName == kNotSet && state.HTTPUseExtendedData) || state.UserPassword == kNotSet)
      Subsystems::Call(app_.subsystems.mnuSetUsernameandPassword_Click);
    app_.main.Timer1.setEnabled(true);
    MainWindowView& view = app_.main.view();
    for (MainControl c : {MainControl::mnuShowExtendedAlways, MainControl::mnuShowExtended,
                          MainControl::lblLookupCallsign, MainControl::lbllabel1})
      view.setVisible(c, false);
  } else if (state.LookupType == "XML") {
    app_.main.view().setVisible(MainControl::mnuShowExtendedAlways, true);
    app_.main.view().setVisible(MainControl::mnuShowExtended, true);
    if (!LoadCredentialsAndKey()) return;
  }
  state.InitializeDone = true;
  if (log.Debug) log.DebugWrite("initialize End  -> ", "");
}

void XmlSession::GetusernameandPassword() {
  DebugLog& log = app_.log;
  if (log.Debug) log.DebugWrite("GetusernameandPassword Start  -> ", "");
  if (!LoadCredentialsAndKey()) return;
  if (log.Debug) log.DebugWrite("GetusernameandPassword End  -> ", "");
}

// Shared by initialize and GetusernameandPassword. The user name has to be settled before the key
// is judged, because a login started at the end sends it.
bool XmlSession::LoadCredentialsAndKey() {
  ProgramState& state = app_.state;
  DebugLog& log = app_.log;
  Settings& settings = app_.settings;
  EventLoop& loop = app_.platform.loop;

  state.UserName = settings.ReadIniValue("XMLUserName", kNotSet);
  if (log.Debug) log.DebugWrite("Username  -> ", state.UserName);
  const std::string stored = settings.ReadIniValue("XMLPassword", kNotSet);
  state.UserPassword = stored == kNotSet ? kNotSet : RevealStoredPassword(app_.platform.protector, stored);
  AddSecret(state.UserPassword);
  if (state.UserName == kNotSet) Subsystems::Call(app_.subsystems.mnuSetUsernameandPassword_Click);
  if (log.Debug) log.DebugWrite("XMLInitialize  -> ", "");

  // The credentials panel sets UserName when the user saves; the program may close meanwhile.
  while (state.UserName == kNotSet) {
    if (loop.quitting()) return false;
    // The saving of the credentials can only happen while events run, so this call is what lets
    // the wait end.
    loop.doEvents();
    // Goes straight back to the loop's own tests, without a last sleep, once there is a name or
    // the program is quitting.
    if (state.UserName != kNotSet || loop.quitting()) continue;
    loop.sleep(kUserNamePoll);
  }
  // The password may have been replaced during the wait, so the current one is registered as well.
  AddSecret(state.UserPassword);

  const std::string stored_key = settings.ReadIniValue("SessionKey", kNotSet);
  state.SessionKey = RevealStoredSessionKey(app_.platform.protector, stored_key);
  // Opened from its sealed form: that form is stored again while the key stays the same.
  if (stored_key != state.SessionKey) {
    sealed_key_for_ = state.SessionKey;
    sealed_key_ = stored_key;
  }
  AddSecret(state.SessionKey);
  // A missing time falls back to now, so it does not by itself make a key look old.
  state.SessionKeyTime = settings.ReadIniValue("SessionKeyTime", FormatDateTime(app_.platform.clock.now()));
  const std::optional<long long> age = SessionKeyAgeHours();
  if (log.Debug) {
    log.DebugWrite("Initialize-SessionKey  -> ", "");
    log.DebugWrite("Initialize-SessionTime  -> ",
                   state.SessionKeyTime + "  - " + (age ? std::to_string(*age) : std::string("?")));
  }
  app_.main.Timer1.setEnabled(true);
  // A time that is not a date cannot show the key is fresh: renew it.
  if (state.SessionKey == kNotSet || state.SessionKey.empty() || !age || *age > kKeyLifetimeHours)
    GetSessionKey();
  // True says only that shutdown did not break the wait. It is also returned after a failed login,
  // so initialize still completes.
  return true;
}

// Counts hour boundaries crossed, not hours elapsed. A key received at 7:59 PM has age 1 at 8:00
// PM. The next day it has age 24 until 7:59 PM and is kept; at 8:00 PM it reaches 25, which is
// over kKeyLifetimeHours, and is renewed.
std::optional<long long> XmlSession::SessionKeyAgeHours() const {
  const auto received = ParseDateTime(app_.state.SessionKeyTime);
  if (!received) return std::nullopt;
  return HourBoundariesBetween(*received, app_.platform.clock.now());
}

void XmlSession::GetSessionKey() {
  RequestScope scope(*this, RequestScope::Kind::Login);
  ProgramState& state = app_.state;
  DebugLog& log = app_.log;
  // The address is built in two pieces so that the log line can join them without the password
  // between them.
  const std::string head =
      app_.config.XMLLoginBase + t::kLoginPath + PercentEncode(state.UserName) + t::kPasswordKey;
  const std::string tail = std::string(t::kAgentKey) + t::kAgent;
  RequestURL = head + PercentEncode(state.UserPassword) + tail;
  log.TimedDebugWrite("SessionSendString ", head + tail);

  const FetchResult result = app_.platform.inet.fetchText(RequestURL);
  if (!result.ok()) {
    ReportTransferFailure(result.error);
    state.LookupRecord.clear();
    // A login before the lookup started (from initialize): that lookup ends here, answered
    // with the empty record, instead of trying the unreachable service again.
    if (!state.DoingLookup && !state.SearchString.empty()) {
      log.TimedDebugWrite("SentL32String ", state.LookupRecord);
      // When the hand-off returns false, the timer keeps running and the search string stays.
      if (!record_.HandOffRecord("WebLookup")) return;
      app_.main.Timer1.setEnabled(false);
      state.SearchString.clear();
    }
    return;
  }
  XMLReply = result.body;
  log.TimedDebugWrite("SessionkeyReturnedString ", LoggableReply(XMLReply));
  // The callback takes a non-const reference, so it gets a copy: XMLReply keeps the service's
  // text, and a nested login that overwrites XMLReply cannot change the text being processed.
  std::string reply = XMLReply;
  if (ProcessXMLReply) ProcessXMLReply(reply);
}

// With a limit of 2, the first two calls in a request return true and the third stops it. After a
// stop the answer stays false, even if renewals are left.
bool XmlSession::TakeRenewal() {
  if (!stopped_ && renewals_ < kMaxRenewalsPerRequest) {
    ++renewals_;
    return true;
  }
  if (app_.log.Debug)
    app_.log.DebugWrite("XMLSessionRenewalLimit  -> ", std::to_string(kMaxRenewalsPerRequest));
  StopRequest(t::kRenewalLimitText);
  return false;
}

bool XmlSession::TakeRepeat() {
  if (!stopped_ && repeats_ < kMaxRepeatsPerRequest) {
    ++repeats_;
    return true;
  }
  if (app_.log.Debug) app_.log.DebugWrite("XMLLookupRepeatLimit  -> ", std::to_string(kMaxRepeatsPerRequest));
  StopRequest(t::kRepeatLimitText);
  return false;
}

// The record is cleared on each call, but the box appears only on the first. stopped_ is set
// before the box opens, so a call arriving while it is shown adds no second one.
void XmlSession::StopRequest(const char* text) {
  app_.state.LookupRecord.clear();
  if (stopped_) return;
  stopped_ = true;
  app_.platform.dialogs.messageBox(text, Dialogs::Buttons::Ok, Dialogs::Icon::Critical, t::kStoppedTitle);
}

// Each failure is logged; only the box is limited to one per request.
void XmlSession::ReportTransferFailure(const std::string& error) {
  if (app_.log.Debug) app_.log.DebugWrite("XMLTransferFailed  -> ", error);
  if (told_transfer_failure_) return;
  told_transfer_failure_ = true;
  app_.platform.dialogs.messageBox(std::string(t::kTransferFailedPrompt) + error, Dialogs::Buttons::Ok,
                                   Dialogs::Icon::Critical, t::kTransferFailedTitle);
}

// Request addresses carry the percent-encoded form, which can differ from the plain one and would
// then slip past a search for the plain text.
void XmlSession::AddSecret(const std::string& secret) {
  app_.log.AddSecret(secret);
  app_.log.AddSecret(PercentEncode(secret));
}

std::string XmlSession::LoggableReply(const std::string& reply) {
  if (!app_.log.Debug) return reply;
  // Parsing serves only to find the key for the log, which is why it is skipped with logging off.
  // A malformed reply passes on null and is still masked as text.
  auto doc = app_.platform.xml.createDocument();
  return LoggableReply(reply, doc && doc->loadXml(reply) ? doc.get() : nullptr);
}

std::string XmlSession::LoggableReply(const std::string& reply, const XmlDocument* doc) {
  if (!app_.log.Debug) return reply;
  if (doc != nullptr) {
    if (auto key = doc->selectText(t::kKey)) AddSecret(*key);
  }
  return MaskElementContents(reply, t::kKey, kMask);
}

// Remembers the sealed form of one key, the latest. When sealing fails, the remembered pair stays
// as it was.
std::string XmlSession::StoredSessionKey(const std::string& key) {
  if (key == sealed_key_for_ && !sealed_key_.empty()) return sealed_key_;
  std::optional<std::string> sealed = ProtectSecret(app_.platform.protector, key);
  if (!sealed) return "";
  sealed_key_for_ = key;
  sealed_key_ = std::move(*sealed);
  return sealed_key_;
}

}  // namespace callvane
