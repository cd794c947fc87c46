#pragma once

#include <functional>
#include <optional>
#include <string>

namespace callvane {

class Application;
class ResultRecord;
class XmlDocument;

// The login side of the XML data service: the once-per-run `initialize`, the XML credentials
// and stored session key (`GetusernameandPassword`) and the login request (`GetSessionKey`).
// Every reply goes to `ProcessXMLReply`, which the lookup side provides.
class XmlSession {
 public:
  // Session renewals that one request from Logger32 may cause; a service that never gives a
  // usable key would otherwise be asked for one forever.
  static constexpr int kMaxRenewalsPerRequest = 2;
  // Lookups one request may re-issue after a reply with a key: one after the first login and
  // one after each renewal. A service that answers every query with a key and nothing else
  // would otherwise be asked again forever.
  static constexpr int kMaxRepeatsPerRequest = kMaxRenewalsPerRequest + 1;

  XmlSession(Application& app, ResultRecord& record);

  void initialize();
  void GetusernameandPassword();
  void GetSessionKey();

  std::function<void(std::string&)> ProcessXMLReply;

  // The last service request and reply, and the service's refusal (set by the reply
  // processing, cleared by initialize).
  std::string RequestURL;
  std::string XMLReply;
  bool XMLServiceError = false;

  // One request from Logger32 begins with initialize and ends with its lookup; the logins of
  // both count against one bound. The bounds and the messages to the user count per request.
  // Called before initialize; a request already under way goes on counting.
  void BeginRequest();

  // A login or lookup of the current request, however deeply they nest. A lookup's scope
  // ends the request when it closes; a scope opened outside any request starts one.
  class RequestScope {
   public:
    enum class Kind { Login, Lookup };
    RequestScope(XmlSession& session, Kind kind);
    ~RequestScope();
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

   private:
    XmlSession& session_;
    Kind kind_;
  };

  // Asked for by the reply processing before it renews the session. Past the bound the
  // request is stopped and the answer is false.
  bool TakeRenewal();
  // Asked for before a lookup is re-issued after a reply with a key. Past the bound the
  // request is stopped and the answer is false.
  bool TakeRepeat();
  // The request was given up: no more service requests for it; it is answered empty.
  bool RequestStopped() const { return stopped_; }
  // A request that could not be made at all: the user is told, once per request.
  void ReportTransferFailure(const std::string& error);
  // The reply as the debug log may show it: the contents of every Key element masked as
  // they stand (escaped, in CDATA), and the key as the parser reads it (so as it is used and
  // sent) registered with the log. The reply as it is when logging is off.
  std::string LoggableReply(const std::string& reply);
  // The same for a reply already parsed (doc null when it is not well-formed).
  std::string LoggableReply(const std::string& reply, const XmlDocument* doc);
  // A password or key the debug log must never show, as it is and as it goes into a request.
  void AddSecret(const std::string& secret);

  // The session key in the form Callvane.ini keeps it: sealed once, and that sealed form reused
  // while the key stays the same. "" when it cannot be protected (no key is then kept on disk).
  std::string StoredSessionKey(const std::string& key);

  // Hour boundaries from SessionKeyTime to now; nothing when SessionKeyTime is not a date.
  std::optional<long long> SessionKeyAgeHours() const;

 private:
  // Steps 2 to 10 of GetusernameandPassword. False when the wait for a user name ended
  // because the program is shutting down.
  bool LoadCredentialsAndKey();
  void ResetRequest();
  // Stops the current request with an empty record; the user is told once per request.
  void StopRequest(const char* text);

  Application& app_;
  ResultRecord& record_;
  int request_depth_ = 0;
  bool request_open_ = false;
  int renewals_ = 0;
  int repeats_ = 0;
  bool stopped_ = false;
  bool told_transfer_failure_ = false;
  // The key sealed_key_ opens to, and its sealed form.
  std::string sealed_key_for_;
  std::string sealed_key_;
};

}  // namespace callvane
