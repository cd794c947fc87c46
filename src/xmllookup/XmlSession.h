#pragma once

#include <functional>
#include <optional>
#include <string>

namespace callvane {

class Application;
class ResultRecord;

// The login side of the XML data service: the once-per-run `initialize`, the XML credentials
// and stored session key (`GetusernameandPassword`) and the login request (`GetSessionKey`).
// Every reply goes to `ProcessXMLReply`, which the lookup side provides.
class XmlSession {
 public:
  // Session renewals that one request from Logger32 may cause; a service that never gives a
  // usable key would otherwise be asked for one forever.
  static constexpr int kMaxRenewalsPerRequest = 2;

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

  // One request from Logger32, however deeply its lookups and logins nest. The renewal bound
  // and the transfer-failure message count per request.
  class RequestScope {
   public:
    explicit RequestScope(XmlSession& session);
    ~RequestScope();
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

   private:
    XmlSession& session_;
  };

  // Asked for by the reply processing before it renews the session. Past the bound the user
  // is told (once per request) and the answer is false.
  bool TakeRenewal();
  // A request that could not be made at all: the user is told, once per request.
  void ReportTransferFailure(const std::string& error);
  // Registers any session key in the reply with the debug log before the reply is logged.
  void MaskKeysIn(const std::string& reply);
  // A password or key the debug log must never show, as it is and as it goes into a request.
  void AddSecret(const std::string& secret);

  // Hour boundaries from SessionKeyTime to now; nothing when SessionKeyTime is not a date.
  std::optional<long long> SessionKeyAgeHours() const;

 private:
  // Steps 2 to 10 of GetusernameandPassword. False when the wait for a user name ended
  // because the program is shutting down.
  bool LoadCredentialsAndKey();

  Application& app_;
  ResultRecord& record_;
  int request_depth_ = 0;
  int renewals_ = 0;
  bool told_renewal_limit_ = false;
  bool told_transfer_failure_ = false;
};

}  // namespace callvane
