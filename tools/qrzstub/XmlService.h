#pragma once

#include <httplib.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "StubOptions.h"

namespace qrzstub {

// The QRZ XML data service as the program sees it: "/xml/current/" with ';'-separated query
// keys. A login (username, password, agent) gives a session key; a query (s, callsign) is
// checked against the keys given; "s" with "html" gives a biography page. Replies are in the
// service's namespace. Stations are invented "ZZ" call signs.
//
// Test controls: GET /stub/expire makes every key time out ("Session Timeout"),
// GET /stub/message?text=... sets the user message, GET /stub/stats counts requests,
// GET /stub/keys lists the keys given. A query for ZZ0SLOW is held until GET /stub/release;
// GET /stub/stalled counts the queries held so far. GET /stub/shape?name=... makes the
// service hostile:
//   deep         replies nested about 60,000 elements deep, inside the Key of a login and the
//                call of a query (no key check)
//   key-only     queries answered with the session part only: a key, no call data, no error
//   escaped-key  new keys hold '&' and '<', escaped in the reply
//   message-word the word "Message" in a QSL manager and an empty Message element
//   no-key       logins answered with a session part that holds neither a key nor an error
// and an empty name (or "normal") makes it well-behaved again.
class XmlService {
 public:
  static constexpr const char* kStalledCall = "ZZ0SLOW";

  explicit XmlService(StubOptions options);
  void Register(httplib::Server& server);

 private:
  enum class Shape { Normal, Deep, KeyOnly, EscapedKey, MessageWord, NoKey };

  struct Counts {
    int logins = 0;
    int failed_logins = 0;
    int queries = 0;
    int bios = 0;
  };

  void HandleXml(const httplib::Request& req, httplib::Response& res);
  std::string Login(const std::map<std::string, std::string>& query);
  std::string Query(const std::map<std::string, std::string>& query);
  std::string Biography(const std::map<std::string, std::string>& query, bool& html);
  std::string SessionPart(const std::string& key, const std::string& error);
  std::string NewKey();

  StubOptions options_;
  std::mutex mutex_;
  std::set<std::string> live_keys_;
  std::set<std::string> timed_out_keys_;
  std::vector<std::string> issued_keys_;
  Counts counts_;
  unsigned key_serial_ = 0;
  std::mutex stall_mutex_;
  std::condition_variable stall_cv_;
  unsigned releases_ = 0;
  unsigned stalled_ = 0;
  Shape shape_ = Shape::Normal;
};

// The query of a request target: keys and values split at ';' and '&', percent-decoded.
std::map<std::string, std::string> ParseQuery(const std::string& target);

}  // namespace qrzstub
