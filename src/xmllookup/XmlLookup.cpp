/*
 * Looks a call sign up in the XML service and turns the reply into the result record. XMLweblookup
 * builds the request, Query fetches and parses it, and ProcessParsedReply either fills
 * state.LookupRecord, renews the session key or reports an error; XMLweblookup then hands the
 * record off. Replies that the session passes on come in through ProcessXMLReply and take the same
 * path. A reply that only brings a new key can start XMLweblookup again from inside, so these
 * methods must bear being re-entered.
 */
#include "xmllookup/XmlLookup.h"

#include <memory>
#include <optional>

#include "app/Application.h"
#include "link/ResultRecord.h"
#include "platform/Clock.h"
#include "platform/DateTimeText.h"
#include "platform/Dialogs.h"
#include "platform/InternetTransfer.h"
#include "platform/PercentEncode.h"
#include "platform/XmlDocument.h"
#include "xmllookup/XmlSession.h"
#include "xmllookup/XmlTexts.h"

namespace callvane {
namespace {

namespace t = xmltexts;

// Changes only a to z, whatever the locale; other bytes, such as those of UTF-8 letters, stay as
// they are.
std::string AsciiUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The QSL flags: "1" is yes, "0" is no, anything else unknown.
std::string YesNo(const std::string& flag) {
  if (flag == "1") return "Y";
  if (flag == "0") return "N";
  return "";
}

}  // namespace

XmlLookup::XmlLookup(Application& app, XmlSession& session, ResultRecord& record)
    : app_(app), session_(session), record_(record) {
  // The callback holds this, so the lookup must stay at its address for as long as the session may
  // call it.
  session_.ProcessXMLReply = [this](std::string& reply) { ProcessXMLReply(reply); };
}

void XmlLookup::XMLweblookup(std::string& call) {
  ProgramState& state = app_.state;
  DebugLog& log = app_.log;
  XmlSession::RequestScope scope(session_, XmlSession::RequestScope::Kind::Lookup);
  if (call.empty()) return;
  // XMLServiceError is set by ProcessParsedReply after a service error. While it is set, a lookup
  // ends here: nothing is fetched or handed off, and Timer2 is started instead.
  if (state.UserName == "Not Set" || session_.XMLServiceError) {
    if (log.Debug) log.DebugWrite("XMLweblookup Username not set or error -> ", "");
    app_.main.Timer2.setEnabled(true);
    return;
  }
  if (log.Debug) log.DebugWrite("XMLweblookup  -> ", state.UserName);
  if (state.UserName.empty()) session_.GetusernameandPassword();

  state.DoingLookup = true;
  state.LookupCall = call;
  MainWindowView& view = app_.main.view();
  view.setVisible(MainControl::lbllabel1, true);
  view.setVisible(MainControl::lblLookupCallsign, true);
  view.setText(MainControl::lblLookupCallsign, AsciiUpper(state.LookupCall));
  log.TimedDebugWrite("LookupInitiatedCallsign ", call);

  // The URL is built in two parts so that the log line below can show head and tail without the
  // session key between them.
  const std::string head = app_.config.XMLBase + t::kQueryPath;
  const std::string tail = t::kCallsignKey + PercentEncode(call);
  session_.RequestURL = head + PercentEncode(state.SessionKey) + tail;

  if (session_.RequestStopped()) {
    // The logins of this request already gave up (the user has been told): answer empty.
    state.LookupRecord.clear();
  } else {
    log.TimedDebugWrite("LookupSendString ", head + tail);
    Query();
  }

  log.TimedDebugWrite("SentL32String ", state.LookupRecord);
  // A record that could not be written ends the request here, Logger32 untold.
  if (!record_.HandOffRecord("WebLookup")) return;
  // Reached only after a successful hand-off; on a failed one Timer1, DoingLookup and SearchString
  // are left as they were.
  app_.main.Timer1.setEnabled(false);
  state.DoingLookup = false;
  state.SearchString.clear();
  if (!state.SelectingLookupType && !state.SettingPassword) Subsystems::Call(app_.subsystems.CheckforUpdate);
}

void XmlLookup::Query() {
  ProgramState& state = app_.state;
  FetchResult result = app_.platform.inet.fetchText(session_.RequestURL);
  // After a failed transfer the record is empty, and XMLweblookup still hands it off, so the
  // request gets an answer.
  if (!result.ok()) {
    session_.ReportTransferFailure(result.error);
    state.LookupRecord.clear();
    return;
  }
  session_.XMLReply = std::move(result.body);
  const ParsedReply parsed = Parse(session_.XMLReply);
  app_.log.TimedDebugWrite("LookupReturnedString ", parsed.shown);
  state.LastXmlReply = session_.XMLReply;
  if (state.ExtendedWindowOpen && SetExtendedText) SetExtendedText(session_.XMLReply);
  // A copy is needed: processing can run another lookup, whose Query overwrites session_.XMLReply
  // while the outer call still has to search its own reply.
  std::string reply = session_.XMLReply;
  ProcessParsedReply(reply, parsed);
}

XmlLookup::ParsedReply XmlLookup::Parse(const std::string& reply) {
  ParsedReply parsed;
  parsed.doc = app_.platform.xml.createDocument();
  if (!parsed.doc) {
    parsed.parse_error = "no XML parser";
  } else if (!parsed.doc->loadXml(reply)) {
    parsed.parse_error = parsed.doc->parseError();
    parsed.doc.reset();
  }
  // shown is filled only while debugging is on; otherwise it stays empty, and nothing but log
  // lines may depend on it.
  if (app_.log.Debug) parsed.shown = session_.LoggableReply(reply, parsed.doc.get());
  return parsed;
}

void XmlLookup::ProcessXMLReply(std::string& reply) {
  ProcessParsedReply(reply, Parse(reply));
}

void XmlLookup::ProcessParsedReply(std::string& reply, const ParsedReply& parsed) {
  ProgramState& state = app_.state;
  DebugLog& log = app_.log;
  // Cleared before any nested request starts, since a repeated lookup leaves its result in this
  // same field. Returns that fill nothing in leave an empty record.
  state.LookupRecord.clear();
  const std::string& shown = parsed.shown;
  log.TimedDebugWrite("InputString Returned ", shown);

  // A reply that is not XML still goes through the text tests; its selections find nothing.
  const XmlDocument* doc = parsed.doc.get();
  if (!doc) log.TimedDebugWrite("XMLParseError ", parsed.parse_error);
  auto text = [&](const char* name) { return doc ? doc->selectText(name).value_or("") : std::string(); };
  // Searches the raw reply, so a word counts wherever it stands, whereas text() reads an element
  // and gives "" when it is missing or the reply did not parse.
  auto has = [&](const char* word) { return reply.find(word) != std::string::npos; };

  // The word alone (a QSL manager "Message me") is no message: only the element's text is.
  if (const std::string message = text(t::kMessage); !message.empty())
    app_.platform.dialogs.messageBox(std::string(t::kUserMessagePrompt) + "\r" + message,
                                     Dialogs::Buttons::Ok, Dialogs::Icon::None, t::kUserMessageTitle);

  if (has(t::kError) && !has(t::kKey)) {
    log.TimedDebugWrite("ProcessErrorw/noKey ", shown);
    // An expired or invalid key is not a service error: a new key is requested if TakeRenewal
    // allows it, and XMLServiceError stays unset so that later lookups can go on.
    if (has(t::kSessionTimeout) || has(t::kInvalidSessionKey)) {
      if (session_.TakeRenewal()) session_.GetSessionKey();
      return;
    }
    app_.platform.dialogs.messageBox(std::string(t::kServiceErrorPrompt) + "\r\n" + text("Error"),
                                     Dialogs::Buttons::Ok, Dialogs::Icon::Critical, t::kServiceErrorTitle);
    session_.XMLServiceError = true;
    app_.main.Timer1.setEnabled(false);
    return;
  }

  if (has(t::kSession) && has(t::kKey)) {
    state.SessionKey = text("Key");
    state.SessionKeyTime = FormatDateTime(app_.platform.clock.now());
    session_.AddSecret(state.SessionKey);
    log.TimedDebugWrite("SessionKeyUpdate ", "");
    // Never the key in the clear: when it cannot be protected, no key is kept on disk. Key and
    // time go in one replacement of the file.
    app_.settings.WriteIniValues({{"SessionKey", session_.StoredSessionKey(state.SessionKey)},
                                  {"SessionKeyTime", state.SessionKeyTime}});
    // A key with neither call data nor an error answers a login, so the waiting call sign in
    // SearchString is looked up now. TakeRepeat decides whether this may happen, which keeps login
    // and lookup from calling each other without end.
    if (!has(t::kCallsign) && !has(t::kError) && session_.TakeRepeat()) XMLweblookup(state.SearchString);
  } else if (session_.TakeRenewal()) {
    session_.GetSessionKey();
  }

  // Here the session is valid and only the call sign is unknown. Any other error that comes with a
  // key passes on, and without call data the record stays empty.
  if (has(t::kError) && has(t::kKey) && text("Error").find(t::kNotFound) != std::string::npos) {
    log.TimedDebugWrite("ProcessErrorw/Key ", shown);
    state.LookupRecord = state.LookupCall + t::kNotFoundRecordSuffix;
    return;
  }

  if (has(t::kCallsign)) MapCallsignReply(doc);

  if (state.AlwaysShowExtended) {
    Subsystems::Call(app_.subsystems.ShowExtendedWindow);
    app_.main.view().setChecked(MainControl::mnuShowExtendedAlways, true);
  } else {
    app_.main.view().setChecked(MainControl::mnuShowExtendedAlways, false);
  }
}

void XmlLookup::MapCallsignReply(const XmlDocument* doc) {
  auto text = [&](const char* name) { return doc ? doc->selectText(name).value_or("") : std::string(); };
  // Fields 2 to 22 after the call sign; an empty name is field 18, always empty.
  static constexpr const char* kFields[] = {"fname",   "name",  "addr1",  "addr2",  "state", "zip",
                                            "country", "class", "p_call", "county", "grid",  "lat",
                                            "lon",     "email", "url",    "qslmgr", "",      "iota"};
  // The call sign is field 1 and is assigned, not appended. The 18 names then give fields 2 to 19
  // and the three flags fields 20 to 22. A missing element still appends an empty field; skipping
  // it would shift those after it.
  app_.state.LookupRecord = text("call");
  for (const char* name : kFields) record_.LogRecordAppend(name[0] == '\0' ? std::string() : text(name));
  for (const char* flag : {"mqsl", "lotw", "eqsl"}) record_.LogRecordAppend(YesNo(text(flag)));
}

// The hooks keep references, so session and lookup must outlive their use. The repeat in
// ProcessParsedReply calls XMLweblookup directly and not through initialize, so it stays part of
// the request already begun.
void WireXmlLookup(Subsystems& subsystems, XmlSession& session, XmlLookup& lookup) {
  // The hook asks for initialize at the start of every request.
  subsystems.initialize = [&session] {
    session.BeginRequest();
    session.initialize();
  };
  subsystems.XMLweblookup = [&lookup](std::string& call) { lookup.XMLweblookup(call); };
}

}  // namespace callvane
