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
#include "xmllookup/XmlTexts.h"

namespace callvane {
namespace {

using namespace std::chrono_literals;
namespace t = xmltexts;

constexpr const char* kNotSet = "Not Set";
// Renewal after more than this many hour boundaries since the key arrived.
constexpr long long kKeyLifetimeHours = 24;
// The wait for a user name checks this often between rounds of events.
constexpr auto kUserNamePoll = 20ms;

}  // namespace

XmlSession::XmlSession(Application& app, ResultRecord& record) : app_(app), record_(record) {}

XmlSession::RequestScope::RequestScope(XmlSession& session) : session_(session) {
  if (session_.request_depth_++ == 0) {
    session_.renewals_ = 0;
    session_.told_renewal_limit_ = false;
    session_.told_transfer_failure_ = false;
  }
}

XmlSession::RequestScope::~RequestScope() {
  --session_.request_depth_;
}

void XmlSession::initialize() {
  ProgramState& state = app_.state;
  DebugLog& log = app_.log;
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
    loop.doEvents();
    if (state.UserName != kNotSet || loop.quitting()) continue;
    loop.sleep(kUserNamePoll);
  }
  AddSecret(state.UserPassword);

  state.SessionKey =
      RevealStoredSessionKey(app_.platform.protector, settings.ReadIniValue("SessionKey", kNotSet));
  AddSecret(state.SessionKey);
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
  return true;
}

std::optional<long long> XmlSession::SessionKeyAgeHours() const {
  const auto received = ParseDateTime(app_.state.SessionKeyTime);
  if (!received) return std::nullopt;
  return HourBoundariesBetween(*received, app_.platform.clock.now());
}

void XmlSession::GetSessionKey() {
  RequestScope scope(*this);
  ProgramState& state = app_.state;
  DebugLog& log = app_.log;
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
      if (!record_.HandOffRecord("WebLookup")) return;
      app_.main.Timer1.setEnabled(false);
      state.SearchString.clear();
    }
    return;
  }
  XMLReply = result.body;
  MaskKeysIn(XMLReply);
  log.TimedDebugWrite("SessionkeyReturnedString ", XMLReply);
  std::string reply = XMLReply;
  if (ProcessXMLReply) ProcessXMLReply(reply);
}

bool XmlSession::TakeRenewal() {
  if (renewals_ < kMaxRenewalsPerRequest) {
    ++renewals_;
    return true;
  }
  if (app_.log.Debug)
    app_.log.DebugWrite("XMLSessionRenewalLimit  -> ", std::to_string(kMaxRenewalsPerRequest));
  if (!told_renewal_limit_) {
    told_renewal_limit_ = true;
    app_.platform.dialogs.messageBox(t::kRenewalLimitText, Dialogs::Buttons::Ok, Dialogs::Icon::Critical,
                                     t::kRenewalLimitTitle);
  }
  app_.state.LookupRecord.clear();
  return false;
}

void XmlSession::ReportTransferFailure(const std::string& error) {
  if (app_.log.Debug) app_.log.DebugWrite("XMLTransferFailed  -> ", error);
  if (told_transfer_failure_) return;
  told_transfer_failure_ = true;
  app_.platform.dialogs.messageBox(std::string(t::kTransferFailedPrompt) + error, Dialogs::Buttons::Ok,
                                   Dialogs::Icon::Critical, t::kTransferFailedTitle);
}

void XmlSession::AddSecret(const std::string& secret) {
  app_.log.AddSecret(secret);
  app_.log.AddSecret(PercentEncode(secret));
}

void XmlSession::MaskKeysIn(const std::string& reply) {
  // By the parser where the reply is XML, else by the text between the tags.
  if (auto doc = app_.platform.xml.createDocument(); doc && doc->loadXml(reply)) {
    if (auto key = doc->selectText(t::kKey)) AddSecret(*key);
    return;
  }
  for (std::size_t pos = reply.find("Key>"); pos != std::string::npos; pos = reply.find("Key>", pos + 4)) {
    if (pos == 0 || reply[pos - 1] == '/') continue;
    const std::size_t start = pos + 4;
    const std::size_t end = reply.find('<', start);
    if (end == std::string::npos) break;
    AddSecret(reply.substr(start, end - start));
  }
}

}  // namespace callvane
