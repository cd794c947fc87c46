#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/InternetTransfer.h"

namespace callvane::test {

// The XML data service in the test process, answering through FakeInternetTransfer's
// responder: logins give a key, queries check it. Flags script the service's moods.
class FakeQrzService {
 public:
  struct Station {
    std::map<std::string, std::string> fields;  // element name -> text, in the Callsign part
  };

  std::string user = "ZZ1USER";
  std::string password = "s3cret;pw";
  std::map<std::string, Station> stations;

  bool next_query_times_out = false;  // "Session Timeout" once
  bool always_html = false;           // a wrong base address: an HTML page for everything
  std::string message;                // a user message in every reply
  bool key_only_queries = false;      // queries answered with a key and nothing else

  int logins = 0;
  int queries = 0;
  std::vector<std::string> keys_issued;
  std::string last_login_user, last_login_password;

  FetchResult Answer(const std::string& url);

  static std::map<std::string, std::string> QueryValues(const std::string& url);
  static std::string Reply(const std::string& inner);

 private:
  std::string NewKey();
  std::string SessionPart(const std::string& extra, bool with_key);
  std::string current_key_;
};

std::string PercentDecode(const std::string& text);

}  // namespace callvane::test
